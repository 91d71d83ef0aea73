#include "programming/usb_thread.h"

#include <QThread>
