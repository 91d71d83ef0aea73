#include "database/record_grid_model.h"

#include <QAbstractTableModel>
