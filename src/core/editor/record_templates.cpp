/*
 * Keeps a list of named settings in one checksummed file and edits that list in memory. A change
 * runs from Read through WithTemplate or WithoutTemplate to Write, which replaces the whole file.
 * Encoding and decoding work on plain byte buffers and touch no file, so the layout is defined in
 * that pair alone. Names are compared trimmed and folded wherever templates are matched.
 */
#include "editor/record_templates.h"

#include <algorithm>

#include "database/database_files.h"
#include "database/device_database.h"
#include "database/slot_journal.h"
#include "database/store_texts.h"
#include "editor/record_list.h"
#include "text/bulk_texts.h"

namespace q7::core {

namespace {

// Layout, little-endian: magic u32, format u32, count u32, then per template its name's length
// u16, the name, its 545 bytes of settings; last the XXH64 of everything before it.
constexpr std::uint32_t kMagic = 0x4D543751;  // "Q7TM"
// Decoding accepts exactly this number, so a change of layout needs a new one and a way to read
// files that carry the old.
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kHeaderSize = 12;
// Part of the checksum: with another seed, lists already stored would be refused as damaged.
constexpr std::uint64_t kSeed = 0x7E3D;
// Far more than anyone keeps; what a read takes at most.
constexpr std::size_t kMaxTemplates = 10'000;
// Each template counts with its longest name: 2 + 255 + 545 = 802 bytes, so 10,000 of them with
// header and hash make 8,020,020 bytes.
constexpr std::size_t kMaxFileSize = kHeaderSize + kMaxTemplates * (2 + 255 + kSlotSize) + 8;

// Writes the lowest byte first by shifting, so the file does not depend on the machine's byte
// order: 0x0102 in 2 bytes gives 02 01. Bytes of `v` above the count are dropped.
void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t Get(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::string TrimmedName(std::string_view name) {
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  return std::string(name);
}

// The length is measured after trimming and in bytes, which in Windows-1251 are characters. A name
// of blanks alone counts as empty.
std::optional<Refusal> TemplateNameProblem(std::string_view name) {
  const std::string trimmed = TrimmedName(name);
  if (trimmed.empty()) return Refusal{RefusalKind::kSaveRefused, kTextTemplateNameEmpty};
  if (trimmed.size() > kTemplateNameMax)
    return Refusal{RefusalKind::kSaveRefused, kTextTemplateNameLong};
  return std::nullopt;
}

bool SameTemplateName(std::string_view a, std::string_view b) {
  return FoldText(TrimmedName(a)) == FoldText(TrimmedName(b));
}

// A match is replaced whole, so the template keeps its place in the list but takes the new
// spelling of its name.
std::vector<RecordTemplate> WithTemplate(std::vector<RecordTemplate> list, RecordTemplate added) {
  for (RecordTemplate& t : list) {
    if (SameTemplateName(t.name, added.name)) {
      t = std::move(added);
      return list;
    }
  }
  list.push_back(std::move(added));
  return list;
}

// `name` must not view a name inside a list moved in here, since removal shifts the elements while
// it is still being compared.
std::vector<RecordTemplate> WithoutTemplate(std::vector<RecordTemplate> list,
                                            std::string_view name) {
  list.erase(
      std::remove_if(list.begin(), list.end(),
                     [name](const RecordTemplate& t) { return SameTemplateName(t.name, name); }),
      list.end());
  return list;
}

std::vector<std::uint8_t> EncodeTemplates(const std::vector<RecordTemplate>& list) {
  std::vector<std::uint8_t> out;
  Put(out, kMagic, 4);
  Put(out, kFormat, 4);
  Put(out, list.size(), 4);
  for (const RecordTemplate& t : list) {
    // The cut keeps a template within the size that kMaxFileSize allows for it. Only name and
    // settings are stored; `by` and `at` do not survive the file.
    const std::size_t length = std::min<std::size_t>(t.name.size(), 255);
    Put(out, length, 2);
    out.insert(out.end(), t.name.begin(), t.name.begin() + static_cast<std::ptrdiff_t>(length));
    out.insert(out.end(), t.settings.begin(), t.settings.end());
  }
  Put(out, ContentHash(out.data(), out.size(), kSeed), 8);
  return out;
}

std::optional<std::vector<RecordTemplate>> DecodeTemplates(const std::uint8_t* bytes,
                                                           std::size_t size) {
  // The size comes first, as the reads after it need at least 20 bytes: the header and the hash.
  if (size < kHeaderSize + 8 || Get(bytes, 4) != kMagic || Get(bytes + 4, 4) != kFormat)
    return std::nullopt;
  if (Get(bytes + size - 8, 8) != ContentHash(bytes, size - 8, kSeed)) return std::nullopt;
  const std::uint64_t count = Get(bytes + 8, 4);
  if (count > kMaxTemplates) return std::nullopt;
  std::vector<RecordTemplate> list;
  std::size_t at = kHeaderSize;
  const std::size_t end = size - 8;
  for (std::uint64_t i = 0; i < count; ++i) {
    // `at` never passes `end`, so the subtraction cannot wrap below zero. Each step checks what is
    // left before it advances: a 3-byte name needs 2, then 3 + 545 bytes.
    if (end - at < 2) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(Get(bytes + at, 2));
    at += 2;
    if (end - at < length + kSlotSize) return std::nullopt;
    RecordTemplate t;
    t.name.assign(reinterpret_cast<const char*>(bytes + at), length);
    at += length;
    std::copy(bytes + at, bytes + at + kSlotSize, t.settings.begin());
    at += kSlotSize;
    list.push_back(std::move(t));
  }
  // Bytes left over after the last template mean that count and content disagree, so the list is
  // refused.
  if (at != end) return std::nullopt;
  return list;
}

Outcome<std::vector<RecordTemplate>> TemplateFile::Read() const {
  OpenError error = OpenError::kNone;
  // The user's own regular file with one name, owner-only, as the journal must be.
  const int file = m_io.OpenOwned(m_path, &error);
  if (file < 0) {
    if (error == OpenError::kNotFound) return std::vector<RecordTemplate>{};
    return Refusal{RefusalKind::kDatabase, TextTemplatesRefused(m_path, error)};
  }
  // A size over the limit is reported as damaged without being decoded.
  const std::optional<FileStart> read = ReadStartAndClose(m_io, file, kMaxFileSize + 1);
  if (!read)
    return Refusal{RefusalKind::kDatabase, TextTemplatesRefused(m_path, OpenError::kOther)};
  std::optional<std::vector<RecordTemplate>> list =
      read->size <= kMaxFileSize ? DecodeTemplates(read->bytes.data(), read->bytes.size())
                                 : std::nullopt;
  if (!list) return Refusal{RefusalKind::kDatabase, TextTemplatesDamaged(m_path)};
  return std::move(*list);
}

std::optional<Refusal> TemplateFile::Write(const std::vector<RecordTemplate>& list) const {
  // What is there now must be the user's own templates: anything else is not written over.
  const Outcome<std::vector<RecordTemplate>> now = Read();
  // A missing file reads as an empty list and so passes here; a damaged or refused one stops the
  // write with its own reason.
  if (!now) return now.Why();
  const std::vector<std::uint8_t> bytes = EncodeTemplates(list);
  OpenError error = OpenError::kNone;
  const int file = BuildFileBeside(m_io, m_path, bytes.data(), bytes.size(), &error);
  if (file < 0) return Refusal{RefusalKind::kDatabase, TextTemplatesWriteFailed(m_path, error)};
  const bool placed = PutFileInPlace(m_io, m_path, file, true, &error);
  // The new file is removed while its handle is still open, because the handle tells RemoveIfSame
  // which file is meant.
  if (!placed) m_io.RemoveIfSame(m_path + kNewFileSuffix, file);
  m_io.Close(file);
  if (!placed) return Refusal{RefusalKind::kDatabase, TextTemplatesWriteFailed(m_path, error)};
  return std::nullopt;
}

}  // namespace q7::core
