#include "ui/title.h"

char ExtractorTitle[ExtractorTitleSize] = "Data Extractor";
UiFailure UiFailed = {nullptr, false};

void UiFail(const char* message, bool withSystemText) { UiFailed = UiFailure{message, withSystemText}; }
