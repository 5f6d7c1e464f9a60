/*
 * Lays out a parent's child controls in two passes inside TAlignLayout::setGeometry. Docked
 * controls are placed first: top, then bottom, then left, each group in the order added, and each
 * one carves its strip off a shrinking free rectangle. What is left is stored as the client
 * rectangle and filled by the client controls. Anchored controls are then moved or stretched by
 * how far the parent differs from the design size. TSplitter reads that client rectangle when a
 * drag starts, resizes its control while dragging, and calls Realign so the layout applies the
 * change at once.
 */
#include "AlignLayout.h"

#include <QMouseEvent>
#include <algorithm>

TAlignLayout::TAlignLayout(QWidget* Parent, QSize DesignSize) : QLayout(Parent), FDesignSize(DesignSize)
{
    // With no margins and no spacing, the rectangle handed to setGeometry is the parent's contents
    // rectangle itself, and neighbouring docked controls touch.
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

TAlignLayout::~TAlignLayout()
{
    // The layout owns every layout item it holds, while the widgets are children of the parent
    // widget. An item removed by takeAt is no longer in FItems and so is not deleted here.
    for (TItem& I : FItems) delete I.Item;
}

void TAlignLayout::AddDocked(QWidget* Control, TAlign Align, int Margin)
{
    addChildWidget(Control);
    // Docked items leave DesignRect and Anchors unused.
    FItems.push_back({new QWidgetItem(Control), true, Align, {}, 0, Margin});
    invalidate();
}

void TAlignLayout::AddAnchored(QWidget* Control, QRect DesignRect, uint8_t Anchors)
{
    addChildWidget(Control);
    // The control shows at its design place even before the first layout pass.
    Control->setGeometry(DesignRect);
    FItems.push_back({new QWidgetItem(Control), false, alClient, DesignRect, Anchors});
    invalidate();
}

// Items that Qt adds itself become client controls with no margin.
void TAlignLayout::addItem(QLayoutItem* Item) { FItems.push_back({Item, true, alClient, {}, 0}); }

int TAlignLayout::count() const { return static_cast<int>(FItems.size()); }

QLayoutItem* TAlignLayout::itemAt(int Index) const
{
    // An out-of-range index gives nullptr, which ends QLayout's walks over its items.
    return Index >= 0 && Index < count() ? FItems[static_cast<size_t>(Index)].Item : nullptr;
}

QLayoutItem* TAlignLayout::takeAt(int Index)
{
    if (Index < 0 || Index >= count()) return nullptr;
    QLayoutItem* Item = FItems[static_cast<size_t>(Index)].Item;
    // The caller now owns the item.
    FItems.erase(FItems.begin() + Index);
    return Item;
}

QSize TAlignLayout::sizeHint() const { return FDesignSize; }
// A zero minimum lets the parent shrink below the design size; the controls then overlap or run
// off the edge instead of blocking the resize.
QSize TAlignLayout::minimumSize() const { return {0, 0}; }

void TAlignLayout::Realign()
{
    // Without a parent widget nothing is placed.
    if (QWidget* Parent = parentWidget()) setGeometry(Parent->contentsRect());
}

void TAlignLayout::setGeometry(const QRect& Rect)
{
    QLayout::setGeometry(Rect);
    // Docked controls in the order top, bottom, left, client, each group in the order added.
    QRect Free = Rect;
    // Grouping by alignment means a left control added before a top one still sits below it,
    // because the top strip is removed from Free first.
    for (TAlign Align : {alTop, alBottom, alLeft}) {
        for (const TItem& I : FItems) {
            if (!I.Docked || I.Align != Align || I.Item->isEmpty()) continue;
            // A control keeps its extent even where the parent is too small for it, so that it
            // comes back whole when the parent grows again.
            QWidget* W = I.Item->widget();
            if (Align == alTop) {
                W->setGeometry(Free.left(), Free.top(), Free.width(), W->height());
                Free.setTop(Free.top() + W->height());
            } else if (Align == alBottom) {
                // Example: with Free spanning y 0 to 499 and a 40-pixel control, the control
                // covers 460 to 499 and Free ends at 459.
                W->setGeometry(Free.left(), Free.bottom() + 1 - W->height(), Free.width(), W->height());
                Free.setBottom(Free.bottom() - W->height());
            } else {
                W->setGeometry(Free.left(), Free.top(), W->width(), Free.height());
                Free.setLeft(Free.left() + W->width());
            }
        }
    }
    // Docked controls larger than the parent can push Free to a negative width or height; that is
    // clamped to 0, so ClientRect never reports a negative size.
    Free.setSize(Free.size().expandedTo({0, 0}));
    FClientRect = Free;
    for (const TItem& I : FItems) {
        if (I.Item->isEmpty()) continue;
        if (I.Docked) {
            if (I.Align != alClient) continue;
            // Example: Margin 4 on a free area of 300×200 at (0,0) gives 292×192 at (4,4), clamped
            // to 0 when the margins exceed the area.
            QRect R = Free.marginsRemoved({I.Margin, I.Margin, I.Margin, I.Margin});
            R.setSize(R.size().expandedTo({0, 0}));
            I.Item->widget()->setGeometry(R);
            continue;
        }
        // Anchored to both opposite edges a control stretches; to the far edge only it moves.
        const int DW = Rect.width() - FDesignSize.width();
        const int DH = Rect.height() - FDesignSize.height();
        QRect R = I.DesignRect;
        if (I.Anchors & akRight) {
            if (I.Anchors & akLeft)
                R.setWidth(std::max(0, R.width() + DW));
            else
                R.moveLeft(R.left() + DW);
        }
        if (I.Anchors & akBottom) {
            if (I.Anchors & akTop)
                R.setHeight(std::max(0, R.height() + DH));
            else
                R.moveTop(R.top() + DH);
        }
        // A word-wrapped text is as high as its lines need.
        if (QWidget* W = I.Item->widget(); W->hasHeightForWidth() && !(I.Anchors & akBottom))
            R.setHeight(W->heightForWidth(R.width()));
        // DesignRect is relative to the layout rectangle, so it is shifted by that rectangle's
        // top-left corner.
        I.Item->widget()->setGeometry(R.translated(Rect.topLeft()));
    }
}

TSplitter::TSplitter(QWidget* Parent, QWidget* Control, TAlignLayout* Layout)
    : QWidget(Parent), FControl(Control), FLayout(Layout)
{
    setCursor(Qt::SplitVCursor);
}

void TSplitter::mousePressEvent(QMouseEvent* Event)
{
    // The global position is used because the splitter itself moves as the control grows, which
    // would shift any local coordinates. The client height at press bounds the whole drag.
    FStartY = Event->globalPosition().toPoint().y();
    FStartHeight = FControl->height();
    FStartClientHeight = FLayout->ClientRect().height();
}

void TSplitter::mouseMoveEvent(QMouseEvent* Event)
{
    if (!(Event->buttons() & Qt::LeftButton)) return;
    // Neither side is dragged below this height.
    constexpr int MinSize = 30;
    const int Wanted = FStartHeight + Event->globalPosition().toPoint().y() - FStartY;
    // Example: start height 100 and client height 200 allow up to 270, leaving the client 30. If
    // the client is already under 30, the maximum is the start height, so the control can still
    // shrink but cannot grow. The lower bound min(30, start) never forces a control that is
    // already smaller to grow.
    const int Max = std::max(FStartHeight, FStartHeight + FStartClientHeight - MinSize);
    FControl->resize(FControl->width(), std::clamp(Wanted, std::min(MinSize, FStartHeight), Max));
    // Resize alone would wait for Qt's next layout pass; Realign moves the client area and
    // anything docked below during the drag.
    FLayout->Realign();
}
