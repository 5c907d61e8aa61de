#pragma once
// TPrincDesktop: the main desktop form every user works in after the login.
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qv::server {

class TPrincDesktop : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TPrincDesktop";
  explicit TPrincDesktop(qv::ui::Session& s);

  qv::ui::Label lblVersao{*this, "lblVersao"};
};

}  // namespace qv::server
