/*
 * Passes the process arguments on and returns RunApplication's result as exit code.
 */
#include <QApplication>

#include "app_entry.h"

int main(int argc, char** argv) {
  return q7::app::RunApplication(argc, argv);
}
