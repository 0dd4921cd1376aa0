// The host's own components in the window library (Zor_RTTI.h): the file
// template store, the file copier, the command client dataset, the database
// table with its end of scrolling, the version-information component and the
// clear button; and the adapters of their events and of the report's
// OnGetValue.
//
// The copier's and the command dataset's adapters pass their arguments and
// write nothing back; the command adapter passes the command text alone, no
// Sender.  The get-value adapter copies the procedure's second parameter back
// into Value as it stands, so a procedure that leaves it alone hands back the
// value it received; one with fewer than two parameters fails with the
// engine's list index error, as the other read-back adapters do.
#pragma once

#include "platform/classes/Event.h"
#include "platform/rtl/Variant.h"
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

// The report's value request: the name of a report variable and the value
// the report will use, which the handler may replace.
using TfrxGetValueEvent = TEvent<void(const UnicodeString& VarName, Variant& Value)>;

class TfsZorGetValueEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(const UnicodeString& VarName, Variant& Value);
  std::any GetMethod() override;
};

// The file template classes, registered after TOwnedCollection.
void AddZorFileTemplates(TfsScript* Script);
// The host's components, registered last.
void AddZorHostComponents(TfsScript* Script);

}  // namespace qd4
