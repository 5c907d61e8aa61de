#pragma once
// TfrmTutorial: the popup that plays the short film on how a seller registers in the app.
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qv::sellers {

class TfrmTutorial : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmTutorial";
  explicit TfrmTutorial(qv::ui::Session& s);

  qv::ui::Panel pnlTopo{*this, "pnlTopo"};
  qv::ui::Label lblTitulo{*this, "lblTitulo", &pnlTopo};
  qv::ui::Button btnFechar{*this, "btnFechar", &pnlTopo};
  qv::ui::Label UniLabel1{*this, "UniLabel1"};
  qv::ui::HTMLFrame UniHTMLFrame1{*this, "UniHTMLFrame1"};
};

}  // namespace qv::sellers
