#pragma once
// Puts the prints, the charts and the pre-registration review into the program: registers their
// forms and fills the desktop's entries for them.
#include "platform/ui/Application.h"

namespace qv::monitoring {

void RegistraRelatorios(qv::ui::Application& app);

}  // namespace qv::monitoring
