// MIME parameters and structured values as mail programs read them (MailReadParams.cpp): the reading the
// part tree answers with, and every reading of a name for the filters to judge.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "MailRead.h"

namespace mailparams {

// "name=value" split at the first "="; mail programs skip white space (Unicode's too) around the name and
// in front of the value, so the filters do too.
bool SplitParam(std::string_view v, std::string_view& key, std::string_view& value);
// A header value as RFC 5322 reads it: comments outside quoted strings dropped, white space trimmed, a
// quoted string unquoted with its quoted pairs unescaped.
std::string BareValue(std::string_view raw);
// A content type as mail programs compare it: comments dropped, type and subtype trimmed, case kept.
std::string BareType(std::string_view raw);
// One of the field's values, bare, equals Value ignoring case.
bool HasValue(const THeaderItem& field, std::string_view value);
// A parameter as the recipient's program reads it: the RFC 2231 forms before the plain one, whose
// encoded words are decoded; the bytes, no charset converted.
std::string ReadParam(const THeaderItem* field, std::string_view name);
// The boundary in the form that stands first, without trailing blanks (boundary lines are compared
// without theirs); false when the field has no boundary parameter (an empty one is a boundary).
bool ReadBoundary(const THeaderItem* field, std::string& boundary);
// Every boundary the field gives a reader, without trailing blanks: each form (plain, RFC 2231 value,
// continuations joined in each way readers join them); no repeats.
std::vector<std::string> BoundaryReadings(const THeaderItem* field);
// The same for any parameter's value as bytes (a charset, say): what each reader takes it for.
std::vector<std::string> ValueReadings(const THeaderItem* field, std::string_view name);
// Appends every reading of a parameter that is not yet there: each form it is given in, the RFC 2231
// continuations joined as each reader joins them, each converted from its charset as each reader does.
void AddParamReadings(const THeaderItem* field, std::string_view name, std::vector<std::string>& names);
// The transfer encodings readers take a Content-Transfer-Encoding value for, the filters' own first: the
// value bare (comments and quotes dropped, trimmed, any letter case), then its first word as readers cut
// it (up to a character that is no letter, digit, '_' or '-': "base64," and "base64 x" are Base64 to some),
// then, where some reader knows no encoding in it, the raw bytes (e8bit), as every reader reads an
// unknown one ("x-foo", "8bits", "none"); "binary" reads as 8-bit. One entry a decoding: 7-bit and 8-bit
// are one, and none is eUnknown.
std::vector<TEncodeType> TransferEncodingReadings(std::string_view value, std::string_view written);
// The value is written so that every reader takes it alike ("base64", not "Base64 (x)" or "base64,").
bool IsPlainTransferEncoding(std::string_view value);

// Sets a parameter in place of every form it had, so that the value set is the one read back.
void SetParam(THeader& header, const std::string& name, const std::string& value);

}  // namespace mailparams
