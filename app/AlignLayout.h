// Docking and anchoring of child controls, the way the window layouts are designed: docked
// controls stack along the parent's edges in the order they were added and keep their own height
// (top, bottom) or width (left); one client control takes what is left; anchored controls keep
// their design-time distance to the parent's edges they are anchored to, and a control whose
// height depends on its width (a word-wrapped label) takes the height it needs.
#pragma once

#include <QLayout>
#include <QWidget>
#include <cstdint>
#include <vector>

enum class TAlign : uint8_t { alTop, alBottom, alLeft, alClient };
using enum TAlign;

enum TAnchor : uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TAlignLayout : public QLayout {
public:
    // DesignSize is the parent's client size the anchored controls were placed for.
    explicit TAlignLayout(QWidget* Parent, QSize DesignSize = {});
    ~TAlignLayout() override;

    // A client control keeps Margin pixels to every side of the area it fills.
    void AddDocked(QWidget* Control, TAlign Align, int Margin = 0);
    void AddAnchored(QWidget* Control, QRect DesignRect, uint8_t Anchors);
    // Places every control at once; Qt would do so only on its next layout pass.
    void Realign();
    // What the client control gets (or would get) at the last placement.
    QRect ClientRect() const { return FClientRect; }

    void addItem(QLayoutItem* Item) override;
    int count() const override;
    QLayoutItem* itemAt(int Index) const override;
    QLayoutItem* takeAt(int Index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& Rect) override;

private:
    struct TItem {
        QLayoutItem* Item;
        bool Docked;
        TAlign Align;
        QRect DesignRect;
        uint8_t Anchors;
        int Margin = 0;
    };
    std::vector<TItem> FItems;
    QSize FDesignSize;
    QRect FClientRect;
};

// A bar between a control docked at the top and the client area below it; dragging it changes the
// control's height.
class TSplitter : public QWidget {
public:
    TSplitter(QWidget* Parent, QWidget* Control, TAlignLayout* Layout);

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    QWidget* FControl;
    TAlignLayout* FLayout;
    int FStartY = 0;
    int FStartHeight = 0;
    int FStartClientHeight = 0;
};
