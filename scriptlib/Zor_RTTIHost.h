// The host's own components in the window library (Zor_RTTI.h): the file
// template store, the file copier, the command client dataset, the database
// table with its end of scrolling, the version-information component and the
// clear button; and the adapters of their events.
//
// The copier's and the command dataset's adapters pass their arguments and
// write nothing back; the command adapter passes the command text alone, no
// Sender.
#pragma once

#include "platform/classes/Event.h"
#include "script/fs_imembers.h"

namespace qd4 {

class TfsScript;

class TfsCopyProgressEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, int32_t CentWritten);
  std::any GetMethod() override;
};

class TfsOnError : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, const UnicodeString& ErrorMsg);
  std::any GetMethod() override;
};

class TfsOnExecCommandEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(const UnicodeString& ACommand);
  std::any GetMethod() override;
};

// The file template classes, registered after TOwnedCollection.
void AddZorFileTemplates(TfsScript* Script);
// The host's components, registered last.
void AddZorHostComponents(TfsScript* Script);

}  // namespace qd4
