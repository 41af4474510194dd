// iCalendar invitations as calendar programs open them: the files attached inline to a calendar (ATTACH
// with ENCODING=BASE64 or VALUE=BINARY, in any component), named by FILENAME, X-FILENAME, X-APPLE-FILENAME or
// another parameter whose name ends in FILENAME. Bounded by the text: it is read three times (as programs
// unfold and split its lines), a file's data is decoded from the text (three quarters of its length at
// most), at most Room files are taken with MaxCalendarNames names each on average; damage never raises, it only
// ends a line's reading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "MailReadFiles.h"

// Names a calendar's files carry, on average per file of its Room; a calendar with more holds too many files.
constexpr std::size_t MaxCalendarNames = 8;

// A calendar by its type in some Content-Type field (text/calendar, text/x-vcalendar, application/ics), by
// any of its names (IsCalendarName) or by its content (IsCalendarText), whatever its type and name say.
bool IsCalendarPart(TMailPart& Part);
// A name ending in .ics, .ifb or .vcs, folders aside, any letter case.
bool IsCalendarName(std::string_view Name) noexcept;
// A text that begins, after white space, with BEGIN:VCALENDAR in any letter case.
bool IsCalendarText(std::string_view Text) noexcept;
// The inline files of a calendar text, each once: read with lines unfolded as RFC 5545 has it (a line end
// and one blank or TAB go), as Python's reader does (any run of line ends before a blank or TAB goes, and
// every line break it knows splits), and with a bare CR as a line end. A file's names are given in every
// reading the text's charset (empty: UTF-8) gives them (CharsetReadings), and with the RFC 6868 escapes
// decoded; a file read alike in two readings holds the names of both. Kind "iCalendar". TooMany: there
// were more than Room files or more names than MaxCalendarNames for each.
std::vector<TInnerFile> CalendarFiles(std::string_view Text, std::string_view Charset, std::size_t Room, bool& TooMany);
