// TDesignData: a precompiled algorithm module at run time: the data module
// built from a module's stored form stream, with its code script (the
// algorithm's body) and its events script, loaded from their stored
// intermediate form, and the parameter stream and command of the current
// call.  Made by TMainDM::InitDesignData, run by Get_Data, freed by
// CloseDesignData (unServer.h).
#pragma once

#include <cstdint>

#include "platform/classes/Streams.h"
#include "platform/ui/Forms.h"

namespace qd4 {

class TfsScript;

class TDesignData : public TDataModule {
  QD4_DECLARE_CLASS(TDesignData, TDataModule)

 public:
  explicit TDesignData(TComponent* AOwner = nullptr) : TDataModule(AOwner) {}
  // The scripts go first, while the module is whole.
  ~TDesignData() override;

  // The caller's stream (not owned): the algorithm reads its input from it
  // and leaves its answer in it.
  TStream* ParamStream() const { return FParamStream; }
  void SetParamStream(TStream* v) { FParamStream = v; }
  const UnicodeString& ParamCommand() const { return FParamCommand; }
  void SetParamCommand(const UnicodeString& v) { FParamCommand = v; }
  int32_t Kid_Form() const { return FKid_Form; }
  void SetKid_Form(int32_t v) { FKid_Form = v; }
  // The script function called when the module is released; empty: none.
  const UnicodeString& FuncDestroy() const { return FFuncDestroy; }
  void SetFuncDestroy(const UnicodeString& v) { FFuncDestroy = v; }

  // Owned by the module (as its components); nil until loaded.
  TfsScript* scrCode = nullptr;
  TfsScript* scrEvents = nullptr;

 private:
  TStream* FParamStream = nullptr;
  UnicodeString FParamCommand;
  int32_t FKid_Form = 0;
  UnicodeString FFuncDestroy;
};

}  // namespace qd4
