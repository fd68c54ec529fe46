#include "ui/title.h"

char ExtractorTitle[ExtractorTitleSize] = "Data Extractor";
UiFailure UiFailed = {false, false, ""};

void UiFail(const char* message, bool withSystemText) {
  UiFailed.failed = true;
  UiFailed.withSystemText = withSystemText;
  uint32_t length = 0;
  while (message[length] != '\0' && length + 1 < sizeof UiFailed.message) {
    UiFailed.message[length] = message[length];
    ++length;
  }
  UiFailed.message[length] = '\0';
}
