// Start-up of the script libraries: their modules join the engine's module
// list, so every script set up afterwards (the global script first) has their
// classes, functions and constants.
//
// The list keeps the order in which the libraries' units start: the standard
// libraries (classes, graphics, forms, extended controls, dialogs, ini files,
// menus, the report pack's libraries, data access), then the host's bridges
// (Zor_RTTI, DevExpr_RTTI, EControl_RTTI, FS_RTTI, ZEV_RTTI, ZipTV_RTTI,
// QD4_RTTI, Core_RTTI, StoreZEV_RTTI, ImageEn_RTTI, NET_RTTI).  A library may
// add members only to classes of a library before it.
#pragma once

#include <vector>

#include "platform/rtl/UString.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

// A module of the list: its class name, its unit, its factory.
struct TfsLibraryModule {
  UnicodeString Name;
  UnicodeString Unit;
  TfsRTTIModuleClass Class;
};

// Initialises the engine and appends the modules of scriptlib/ to its module
// list, once; later calls do nothing.  Call from the program's start-up
// before the global script is first asked for (it raises EInvalidOperation
// when the global script exists already without them).
void InitScriptLibraries();

// Every module of the engine's list in its order, TfsSysFunctions first,
// with the names above (modules this library does not know are named
// "module N", N counted from 1, and have no unit).
std::vector<TfsLibraryModule> fsLibraryModules();

}  // namespace qd4
