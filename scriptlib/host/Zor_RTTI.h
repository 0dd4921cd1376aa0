// TZorRTTIFunctions: the host's window, form and keyboard functions for
// scripts: finding forms and windows, messages between scripts and between
// windows, key states and keyboard layouts, components to and from streams,
// and the ejection of removable drives.
//
// Registers the types TCursor, TCaption, TPoint, TRect and THintInfo, the
// registry key and access constants, the enumeration TDragState, then the 15
// functions of the category "ZorScript" over platform/ui (forms, the form
// streams) and platform/os (windows and messages, keyboard, drives), and
// after them the bridge classes with their event adapters
// (Zor_RTTIClasses.h).
//
// Where the system's behaviour is ours to choose:
//  - Window handles and message parameters are 32-bit: the low 32 bits of a
//    larger number are used, and handles come back as Integer.
//  - OutMessage resolves ADest through the handle table: a number that is no
//    live object raises as every object argument does; a script form sends
//    to its code script; a live object that is neither (or a form without a
//    code script) answers 0 and calls nothing.
//  - SendMessageStr sends the text with its terminating zero as UTF-16; the
//    receiver reads no more than the byte count that arrived.
//  - FindWindow compares class names and captions ignoring case, as the
//    window system does; FindWindowEx's part of a caption counts case.
//  - GetWindowLong knows the windows of this process: GWL_STYLE gives the
//    visible, disabled, minimised and maximised bits (and caption and system
//    menu for a form with a border), GWL_EXSTYLE the topmost bit of a form
//    that stays on top; anything else answers 0.
//  - ForceForegroundWindow activates a form of this process (restored first
//    when minimised); a window of another process is not brought forward here
//    and answers false.
//  - Eject_USB with an empty letter answers false and shows nothing.  Its four
//    notices are message boxes with an OK button, captioned with the
//    application's title.
#pragma once

#include "platform/os/DriveEject.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

class TZorRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TZorRTTIFunctions(TfsScript* AScript);
};

// The drive facts and the disk service Eject_USB works on: the system's unless
// a test sets its own (nullptr goes back to the system's).  Not thread-safe;
// the objects must outlive their use.
void SetEjectSeams(TDriveFacts* Facts, TEjectService* Service);

}  // namespace qd4
