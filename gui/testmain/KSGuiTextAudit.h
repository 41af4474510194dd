// What a person reads in a window that did not come from the program's catalogue.
#pragma once

#include <string>
#include <vector>

class QObject;

namespace ksguitest {

// The texts below root (root included) that the walker never translated (set without it, or never
// marked) and the originals the catalogue of domain lacks, one line each naming the object and the text.
// Objects marked ksNoTranslate (data) and texts without a letter ("...", "2.5.2") are left out.
std::vector<std::string> TextsOutsideCatalogue(const QObject* root, const std::string& domain);

}  // namespace ksguitest
