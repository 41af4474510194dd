#include "GTForm.h"

std::string GTFormTextDomain;
