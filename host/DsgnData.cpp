#include "host/DsgnData.h"

#include "platform/classes/Published.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

// Scripts reach the call's stream and command as properties of the module.
QD4_IMPLEMENT_CLASS(TDesignData, TDataModule) {
  r.AddProperty(Published(u"ParamStream", &TDesignData::ParamStream, &TDesignData::SetParamStream));
  r.AddProperty(Published(u"ParamCommand", &TDesignData::ParamCommand, nullptr));
}

TDesignData::~TDesignData() {
  delete scrEvents;
  scrEvents = nullptr;
  delete scrCode;
  scrCode = nullptr;
}

}  // namespace qd4
