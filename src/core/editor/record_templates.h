// The named templates of settings of the local database (see editor/record_settings.h), kept in
// one file beside it, "<database>-templates". The file holds GPRS passwords, so it is the user's
// alone, and it is written as the database's own files are: built whole beside its name, synced,
// renamed into place and the folder synced, so a kill or a power cut leaves the templates as
// they were or as they became. A file at that name that is not the user's own (a link, another
// user's file, one others may read) is refused, as the journal is, and never written over; so is
// one whose bytes are no list of templates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/store_io.h"
#include "editor/record_settings.h"
#include "text/refusal.h"

namespace q7::core {

inline constexpr const char* kTemplatesSuffix = "-templates";

struct RecordTemplate {
  std::string name;  // Windows-1251, as a record's texts
  SlotBytes settings{};
  // Who saved it last and when, as the user reads it, where a team database knows it.
  std::string by;
  std::string at;
};

// Why `name` (Windows-1251, trimmed) cannot name a template, or nothing.
std::optional<Refusal> TemplateNameProblem(std::string_view name);
// The name without the blanks around it.
std::string TrimmedName(std::string_view name);
// Whether two names name one template (in any case, "ё" as "е").
bool SameTemplateName(std::string_view a, std::string_view b);
// `list` with `added` in place of the template of its name, or after the others.
std::vector<RecordTemplate> WithTemplate(std::vector<RecordTemplate> list, RecordTemplate added);
std::vector<RecordTemplate> WithoutTemplate(std::vector<RecordTemplate> list,
                                            std::string_view name);

// The file's bytes, and back; nothing when the bytes are no list of templates.
std::vector<std::uint8_t> EncodeTemplates(const std::vector<RecordTemplate>& list);
std::optional<std::vector<RecordTemplate>> DecodeTemplates(const std::uint8_t* bytes,
                                                           std::size_t size);

class TemplateFile {
 public:
  TemplateFile(IStoreIo& io, std::string path) : m_io(io), m_path(std::move(path)) {}
  const std::string& Path() const { return m_path; }

  // The templates in the order they were first saved; none while there is no file.
  Outcome<std::vector<RecordTemplate>> Read() const;
  // `list` in place of what the file held, durably; nothing when done.
  std::optional<Refusal> Write(const std::vector<RecordTemplate>& list) const;

 private:
  IStoreIo& m_io;
  std::string m_path;
};

}  // namespace q7::core
