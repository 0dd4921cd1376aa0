/*
 * Implements the TOleControl class, which adds no behaviour to TWinControl.
 */
#include "platform/ui/OleCtrls.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TOleControl, TWinControl) {}

}  // namespace qd4
