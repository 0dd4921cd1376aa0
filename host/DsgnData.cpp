#include "host/DsgnData.h"

#include "platform/classes/Published.h"

namespace qd4 {

// Scripts reach the call's stream and command as properties of the module.
QD4_IMPLEMENT_CLASS(TDesignData, TDataModule) {
  r.AddProperty(Published(u"ParamStream", &TDesignData::ParamStream, &TDesignData::SetParamStream));
  r.AddProperty(Published(u"ParamCommand", &TDesignData::ParamCommand, nullptr));
}

}  // namespace qd4
