// Whether every text of a window shows whole: each label, button, group title, list item and tab is
// measured with its own font against the room its widget gives it, and no text widget reaches past its
// parent or lies under a sibling drawn after it.
#pragma once

#include <string>
#include <vector>

class QWidget;

// One line per text that does not show whole, naming the widget, the text and the pixels it lacks.
// Only widgets visible in the window as it stands are measured.
std::vector<std::string> UnfitTexts(QWidget* window);
