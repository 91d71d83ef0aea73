// What a person reads in a PDF, as poppler's pdftotext extracts it in the order the file draws
// it, every run of blanks and line ends made one blank; nothing where pdftotext is missing (a test
// then skips what needs it). The raw file tells the rest: its pages and its embedded fonts.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "support/patience.h"

namespace q7::test {

// The text of each page.
inline std::optional<QStringList> PdfPages(const QByteArray& pdf) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) return std::nullopt;
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("card.pdf")));
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return QStringList();
  file.close();
  QProcess run;
  run.start(tool, {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                   file.fileName(), QStringLiteral("-")});
  if (!run.waitForFinished(kPatienceMs) || run.exitCode() != 0) return QStringList();
  QStringList pages = QString::fromUtf8(run.readAllStandardOutput()).split(QChar(u'\f'));
  // pdftotext ends the last page with a form feed too.
  if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) pages.removeLast();
  for (QString& page : pages)
    page = page.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
  return pages;
}

inline std::optional<QString> PdfText(const QByteArray& pdf) {
  const std::optional<QStringList> pages = PdfPages(pdf);
  if (!pages) return std::nullopt;
  return pages->join(QChar(u' '));
}

// The pages as the file counts them (its page objects, not the one list of them).
inline int PdfPageCount(const QByteArray& pdf) {
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
  int count = 0;
  for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next()) ++count;
  return count;
}

}  // namespace q7::test
