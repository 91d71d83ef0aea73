#include <QApplication>

#include "app_entry.h"

int main(int argc, char** argv) {
  return RunApplication(argc, argv);
}
