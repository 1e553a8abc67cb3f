#pragma once
// The table of user-visible texts, read from the UTF-16 file "app.dat".
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

namespace core {

using TextTable = std::unordered_map<std::u16string, std::u16string>;

enum class FirstUnit { Keep, Drop };

// Reads a whole UTF-16LE file. Byte pairs form code units (an odd last byte
// is a unit with a zero high byte); a zero unit ends the text. With
// FirstUnit::Drop the first unit (normally the byte-order mark) is removed
// unseen. Nothing when the file is missing, empty or unreadable.
std::optional<std::u16string> readTextFile(const std::filesystem::path& path, FirstUnit first);

// Parses the text-table format: CR LF lines of key=text. Parsing stops as soon
// as the rest of the text no longer holds an '=' past its first character.
TextTable parseTextTable(const std::u16string& text);

// Reads and parses a text-table file; an unreadable file gives an empty table.
TextTable loadTextTable(const std::filesystem::path& path);

// The text for `key` in the process-wide table, or the key itself.
// Safe from any thread: the table is filled once before workers start.
std::u16string lookupText(const std::u16string& key);

}  // namespace core
