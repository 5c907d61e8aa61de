#pragma once
// TPrincMobile: the main form for mobile browsers; it shows nothing of its own.
#include "platform/ui/Form.h"

namespace qv::server {

class TPrincMobile : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TPrincMobile";
  explicit TPrincMobile(qv::ui::Session& s) : Form(s, ClassName) {
    SetCaption("Vantri 2.0");
    SetWidth(320);
    SetHeight(480);
  }
};

}  // namespace qv::server
