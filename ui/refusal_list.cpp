#include "ui/refusal_list.h"

#include <cstring>

#include "platform/platform.h"

namespace {

// Room kept after the lines for "and N more" and the count.
constexpr uint32_t ClosingRoom = 100;

// Appends text at *used, if it fits whole before `end`.
bool Append(RefusalList* list, uint32_t end, const char* text) {
  uint32_t length = uint32_t(std::strlen(text));
  if (list->used + length + 1 > end) return false;
  std::memcpy(list->text + list->used, text, length + 1);
  list->used += length;
  return true;
}

}  // namespace

void AddToRefusalList(RefusalList* list, const char* refusal) {
  ++list->notExtracted;
  if (refusal == nullptr) return;
  // Once one line is left out, every later one is: the list stays in order.
  uint32_t used = list->used;
  if (list->leftOut == 0 && Append(list, RefusalListSize - ClosingRoom, refusal) &&
      Append(list, RefusalListSize - ClosingRoom, "\n")) {
    return;
  }
  list->used = used;
  list->text[used] = '\0';
  ++list->leftOut;
}

const char* RefusalListText(RefusalList* list) {
  if (list->notExtracted == 0) return nullptr;
  list->text[list->used] = '\0';
  char closing[ClosingRoom];
  if (list->leftOut > 0) {
    PlatformFormat(closing, sizeof closing, "and %lu more\n", static_cast<unsigned long>(list->leftOut));
    Append(list, RefusalListSize, closing);
  }
  PlatformFormat(closing, sizeof closing, "\n%lu %s not extracted.", static_cast<unsigned long>(list->notExtracted),
                list->notExtracted == 1 ? "entry was" : "entries were");
  Append(list, RefusalListSize, closing);
  list->notExtracted = 0;
  list->leftOut = 0;
  list->used = 0;
  return list->text;
}
