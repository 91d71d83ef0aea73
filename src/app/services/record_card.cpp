/*
 * Turns record slots into card descriptions, lays each out on its own A4 page and returns the PDF
 * as bytes or passes them to the export writer. RecordCardsPdf describes the records first, then
 * one CardPainter draws them through a single QPainter. A page runs top down: heading, rule, two
 * columns of groups, then a foot pinned to the bottom margin. Groups are measured by the same code
 * that draws them, and the column split is chosen between those two passes.
 */
#include "services/record_card.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextOption>
#include <algorithm>

#include "editor/record_card.h"
#include "services/cp1251_qt.h"
#include "services/date_text.h"
#include "texts/app_texts.h"

// The Windows build's Qt is made by scripts/windows/toolchain.sh, which keeps this feature.
QT_REQUIRE_CONFIG(pdf);

namespace q7::app {

namespace {

// The page in millimetres: A4, two columns of groups between the heading and the foot.
constexpr int kResolution = 300;  // dots per inch of the writer's coordinates
// These must agree with the A4 portrait layout RecordCardsPdf gives the writer: Foot finds the
// bottom of the sheet from this height and does not ask the writer.
constexpr double kPageWidthMm = 210;
constexpr double kPageHeightMm = 297;
constexpr double kMarginMm = 14;
constexpr double kColumnGapMm = 8;
constexpr double kGroupGapMm = 4;
constexpr double kCellPadMm = 1.2;
constexpr double kLabelValueGapMm = 2;

constexpr double kTitlePt = 15;
constexpr double kNoticePt = 9;
constexpr double kGroupTitlePt = 10;
constexpr double kLinePt = 9;
constexpr double kFootPt = 8;

const QColor kInk(0, 0, 0);
const QColor kLabelInk(68, 68, 68);
const QColor kQuietInk(110, 110, 110);
const QColor kGroupBand(230, 230, 230);
const QColor kRule(160, 160, 160);

// 25.4 mm is 300 units, so the 14 mm margin comes to about 165.4.
double Px(double mm) {
  return mm * kResolution / 25.4;
}

// The size goes along because a string_view need not end in a NUL.
QString U(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Long values (an APN, a note) wrap at a word, or anywhere when one word is longer than the cell.
QTextOption Wrapping(Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// Keeps references to the painter and the options, so both must outlive it. Measuring needs the
// painter already active on its device.
class CardPainter {
 public:
  CardPainter(QPainter& painter, const CardOptions& options, int pages)
      : m_p(painter), m_options(options), m_pages(pages) {
    const QString family = CardFontFamily();
    m_title = Font(family, kTitlePt, true);
    m_notice = Font(family, kNoticePt, false);
    m_groupTitle = Font(family, kGroupTitlePt, true);
    m_label = Font(family, kLinePt, false);
    m_value = Font(family, kLinePt, true);
    m_leftOut = Font(family, kLinePt, false);
    m_foot = Font(family, kFootPt, false);
  }

  void Page(const core::RecordCard& card, int page) {
    const double left = Px(kMarginMm);
    const double width = Px(kPageWidthMm - 2 * kMarginMm);
    double y = Px(kMarginMm);

    // The number goes in first and the code second, so a percent sign inside the code is not taken
    // for a place marker.
    const QString title =
        card.filled ? Utf8(kCardTitle).arg(card.record).arg(QString::fromStdString(card.code))
                    : Utf8(kCardTitleEmpty).arg(card.record);
    y += Text(QRectF(left, y, width, 0), title, m_title, kInk) + Px(1.5);
    if (card.filled)
      y += Text(QRectF(left, y, width, 0),
                Utf8(m_options.withSecrets ? kCardWithSecrets : kCardWithoutSecrets), m_notice,
                kQuietInk);
    y += Px(2);
    Rule(left, y, width);
    y += Px(4);

    Columns(card, left, y, width);
    Foot(page);
  }

 private:
  static QFont Font(const QString& family, double points, bool bold) {
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    // Kerning as Qt would do it on screen; no hinting, which means nothing on paper.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
  }

  // The height `text` takes in `rect`'s width; drawn there unless `measureOnly`.
  double Text(const QRectF& rect, const QString& text, const QFont& font, const QColor& ink,
              bool measureOnly = false, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
    // Set before measuring, because boundingRect uses the painter's current font.
    m_p.setFont(font);
    const QTextOption option = Wrapping(alignment);
    // The height of `rect` is ignored, which is why callers pass 0: 1e6 leaves ample room for
    // wrapped lines, and drawing then uses the height found here.
    const QRectF bounds =
        m_p.boundingRect(QRectF(rect.x(), rect.y(), rect.width(), 1e6), text, option);
    if (!measureOnly) {
      m_p.setPen(ink);
      m_p.drawText(QRectF(rect.x(), rect.y(), rect.width(), bounds.height()), text, option);
    }
    return bounds.height();
  }

  void Rule(double left, double y, double width) {
    m_p.setPen(QPen(kRule, Px(0.25)));
    m_p.drawLine(QPointF(left, y), QPointF(left + width, y));
  }

  // The width of a group's names: as wide as the widest needs, within what leaves the values
  // room.
  double LabelWidth(const core::CardGroup& group, double width) {
    double widestLabel = 0;
    double widestValue = 0;
    // Without the device the metrics would be in screen units and not match the writer's
    // coordinates.
    const QFontMetricsF labels(m_label, m_p.device());
    const QFontMetricsF values(m_value, m_p.device());
    for (const core::CardLine& line : group.lines) {
      widestLabel = std::max(widestLabel, labels.horizontalAdvance(U(line.name)));
      widestValue =
          std::max(widestValue, values.horizontalAdvance(QString::fromStdString(line.value)));
    }
    // A name wraps only when the values need more than 60 % of the room; values wrap first.
    const double room = width - 2 * Px(kCellPadMm) - Px(kLabelValueGapMm);
    // In an 87 mm column the room is 87 - 2.4 - 2 = 82.6 mm. Values reserve at most 40 % of it,
    // about 33 mm, so names may take 49.6 mm, or 62.6 mm when the widest value needs just 20. The
    // upper bound is thus at least 60 % of the room and stays above the lower one of 30 %, as
    // std::clamp requires.
    const double valueRoom = std::min(widestValue, room * 0.4);
    return std::clamp(widestLabel + 1, room * 0.3, room - valueRoom);
  }

  // Draws (or only measures) one group at `y`; returns its height.
  double Group(const core::CardGroup& group, double left, double y, double width,
               bool measureOnly) {
    const double pad = Px(kCellPadMm);
    const double top = y;
    // Measured first because the band needs the height of a title that may wrap, and has to be
    // painted before the text it would otherwise cover.
    const double titleHeight = Text(QRectF(left + pad, y + pad, width - 2 * pad, 0), U(group.title),
                                    m_groupTitle, kInk, true) +
                               2 * pad;
    if (!measureOnly) {
      m_p.fillRect(QRectF(left, y, width, titleHeight), kGroupBand);
      Text(QRectF(left + pad, y + pad, width - 2 * pad, 0), U(group.title), m_groupTitle, kInk);
    }
    y += titleHeight + pad;
    const double labelWidth = LabelWidth(group, width);
    const double valueLeft = left + pad + labelWidth + Px(kLabelValueGapMm);
    const double valueWidth = left + width - pad - valueLeft;
    for (const core::CardLine& line : group.lines) {
      // This changes the look alone: line.value is printed as it comes, so the text shown for a
      // withheld secret is settled in DescribeCard, which gets the same flag.
      const bool leftOut = line.secret && !m_options.withSecrets;
      const QFont& valueFont = leftOut ? m_leftOut : m_value;
      const QColor& valueInk = leftOut ? kQuietInk : kInk;
      const QString value = QString::fromStdString(line.value);
      // The name first, then its value: a reader of the file's text meets them in that order.
      const double nameHeight =
          Text(QRectF(left + pad, y, labelWidth, 0), U(line.name), m_label, kLabelInk, measureOnly);
      const double valueHeight =
          Text(QRectF(valueLeft, y, valueWidth, 0), value, valueFont, valueInk, measureOnly);
      // The taller side sets the row, so a value wrapped to three lines still clears the next
      // name.
      y += std::max(nameHeight, valueHeight) + Px(0.8);
    }
    y += pad;
    if (!measureOnly) {
      // The frame waits until the rows have given the height; NoBrush keeps it from being filled
      // over them.
      m_p.setPen(QPen(kRule, Px(0.25)));
      m_p.setBrush(Qt::NoBrush);
      m_p.drawRect(QRectF(left, top, width, y - top));
    }
    return y - top;
  }

  // The groups in their order, the first ones in the left column and the rest in the right,
  // split where the two columns come out most even.
  void Columns(const core::RecordCard& card, double left, double top, double width) {
    const double columnWidth = (width - Px(kColumnGapMm)) / 2;
    std::vector<double> heights;
    // A group's height does not depend on its y, so measuring them all at `top` is enough. The
    // width must be the one used for drawing, or lines would wrap differently.
    for (const core::CardGroup& group : card.groups)
      heights.push_back(Group(group, left, top, columnWidth, true) + Px(kGroupGapMm));
    std::size_t split = 0;
    double best = 1e18;
    // k is how many groups go left, from none to all. Heights of 50, 30 and 40 give a taller
    // column of 120, 70, 80 and 120 for k = 0 to 3, so split becomes 1. The strict comparison
    // keeps the smaller k on a tie.
    for (std::size_t k = 0; k <= heights.size(); ++k) {
      double leftHeight = 0;
      double rightHeight = 0;
      for (std::size_t i = 0; i < heights.size(); ++i)
        (i < k ? leftHeight : rightHeight) += heights[i];
      if (std::max(leftHeight, rightHeight) < best) {
        best = std::max(leftHeight, rightHeight);
        split = k;
      }
    }
    double y[2] = {top, top};
    for (std::size_t i = 0; i < card.groups.size(); ++i) {
      const int column = i < split ? 0 : 1;
      const double x = left + column * (columnWidth + Px(kColumnGapMm));
      y[column] += Group(card.groups[i], x, y[column], columnWidth, false) + Px(kGroupGapMm);
    }
  }

  void Foot(int page) {
    const double left = Px(kMarginMm);
    const double width = Px(kPageWidthMm - 2 * kMarginMm);
    const double height = QFontMetricsF(m_foot, m_p.device()).height();
    // Counted up from the bottom margin, 283 mm down the sheet. The date and the page number share
    // this line, one aligned left and the other right.
    const double y = Px(kPageHeightMm - kMarginMm) - height;
    Rule(left, y - Px(1.5), width);
    const QString made = Utf8(kCardMade).arg(FromCp1251(DateTimeText(m_options.made)));
    Text(QRectF(left, y, width, 0), made, m_foot, kQuietInk);
    Text(QRectF(left, y, width, 0), Utf8(kCardPage).arg(page).arg(m_pages), m_foot, kQuietInk,
         false, Qt::AlignRight | Qt::AlignTop);
  }

  QPainter& m_p;
  const CardOptions& m_options;
  int m_pages;
  QFont m_title, m_notice, m_groupTitle, m_label, m_value, m_leftOut, m_foot;
};

}  // namespace

QString CardFontFamily() {
  // Worked out on the first call, which needs the application object to exist, and kept for the
  // rest of the process.
  static const QString family = [] {
    const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    // Registered before the families are listed, or the bundled fonts would not be found there. An
    // absent file is passed over.
    for (const char* file : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"}) {
      const QString path = fonts.filePath(QLatin1String(file));
      if (QFileInfo::exists(path)) QFontDatabase::addApplicationFont(path);
    }
    const QStringList families = QFontDatabase::families();
    for (const char* wanted : {"Liberation Sans", "Arial"})
      if (families.contains(QLatin1String(wanted))) return QString::fromLatin1(wanted);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return family;
}

QByteArray RecordCardsPdf(const std::vector<CardRecord>& records, const CardOptions& options) {
  if (records.empty()) return {};
  std::vector<core::RecordCard> cards;
  cards.reserve(records.size());
  for (const CardRecord& record : records)
    cards.push_back(core::DescribeCard(record.record, record.slot, options.withSecrets));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    // Zero margins put the painter's origin at the sheet's corner. CardPainter adds kMarginMm
    // itself, so margins here would count twice.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    writer.setCreator(Utf8(kApplicationTitle));
    if (cards.size() == 1 && cards.front().filled)
      writer.setTitle(Utf8(kCardTitle)
                          .arg(cards.front().record)
                          .arg(QString::fromStdString(cards.front().code)));
    QPainter painter(&writer);
    CardPainter card(painter, options, static_cast<int>(cards.size()));
    for (std::size_t i = 0; i < cards.size(); ++i) {
      // Painting starts on an open page; a call before the first card would leave a blank one.
      if (i > 0) writer.newPage();
      card.Page(cards[i], static_cast<int>(i) + 1);
    }
    // Ending the painter completes the document in the buffer, and must happen while the writer
    // still exists.
    painter.end();
  }
  return bytes;
}

core::ExportWrite WriteRecordCards(core::IStoreIo& io, const QString& path,
                                   const std::vector<CardRecord>& records,
                                   const CardOptions& options, const core::OwnFiles& own,
                                   std::string* ownFile) {
  // Refused before anything is drawn: the name alone decides.
  if (std::optional<std::string> taken = core::OwnFileAt(io, path.toStdString(), own)) {
    *ownFile = std::move(*taken);
    return core::ExportWrite::kOwnFile;
  }
  const QByteArray pdf = RecordCardsPdf(records, options);
  // The size is given explicitly because PDF bytes may contain NULs.
  return core::WriteExportFile(io, path.toStdString(),
                               std::string(pdf.constData(), static_cast<std::size_t>(pdf.size())),
                               own, ownFile);
}

}  // namespace q7::app
