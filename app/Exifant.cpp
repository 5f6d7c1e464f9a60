#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Exifant");
    QLabel placeholder("Exifant");
    placeholder.resize(400, 200);
    placeholder.show();
    return app.exec();
}
