// TClipboard: the system clipboard as the model sees it, text and pictures,
// kept by the backend (the headless backend keeps it in memory).
#pragma once

#include "platform/classes/Persistent.h"
#include "platform/classes/Published.h"

namespace qd4 {

inline constexpr uint16_t CF_TEXT = 1, CF_BITMAP = 2, CF_UNICODETEXT = 13, CF_PICTURE = 0xC001;

class TClipboard : public TPersistent {
  QD4_DECLARE_CLASS(TClipboard, TPersistent)

 public:
  TClipboard() = default;

  UnicodeString AsText() const;
  void SetAsText(const UnicodeString& v);
  bool HasFormat(uint16_t Format) const;
  void Clear();
  // Open and Close bracket several changes; they only count here.
  void Open() { ++FOpen; }
  void Close() {
    if (FOpen > 0) --FOpen;
  }

  // A picture or bitmap onto the clipboard; a bitmap or picture from it.
  void Assign(const TPersistent* Source) override;
  void AssignTo(TPersistent* Dest) const override;

 private:
  int FOpen = 0;
};

// The process's clipboard object, made on first use.
TClipboard& Clipboard();

}  // namespace qd4
