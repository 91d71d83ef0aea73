// Records' cards in one PDF, a page each: every field under the name the main window gives it, in
// the window's groups, the record's number and device code in the heading and the moment the card
// was made at the foot. Drawn with Qt's own PDF writer in Liberation Sans (Arial's metrics, with
// Cyrillic), which the PDF carries embedded, so it reads the same wherever it is opened.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "database/own_files.h"
#include "database/store_io.h"
#include "editor/text_export.h"

namespace q7::app {

struct CardRecord {
  int record = 0;                      // 1..8999
  const std::uint8_t* slot = nullptr;  // its 545 bytes
};

struct CardOptions {
  // PIN and PUK codes and GPRS passwords are secrets: shown only when the user asked for them.
  bool withSecrets = false;
  QDateTime made;  // said at each page's foot
};

// The PDF of `records`, one A4 page each, in the order given (an empty record gets a page that
// says so).
QByteArray RecordCardsPdf(const std::vector<CardRecord>& records, const CardOptions& options);

// Writes that PDF into `path` (the name the user chose) as the text export writes its file: never
// over one of `own`, the program's own files (`ownFile` then names it and nothing is touched), and
// the file, new or existing, is its owner's alone before any of it is written.
core::ExportWrite WriteRecordCards(core::IStoreIo& io, const QString& path,
                                   const std::vector<CardRecord>& records,
                                   const CardOptions& options, const core::OwnFiles& own,
                                   std::string* ownFile);

// The family the cards are drawn in: Liberation Sans from the "fonts" folder beside the program
// (the Windows package carries it) or as the system has it, else Arial, else the system's own.
QString CardFontFamily();

}  // namespace q7::app
