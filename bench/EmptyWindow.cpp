// The reference for the manager's start-up figure: the emptiest Qt Widgets
// program that shows a window.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle("Empty");
  window.resize(320, 240);
  window.show();
  return QApplication::exec();
}
