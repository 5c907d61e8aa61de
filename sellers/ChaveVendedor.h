#pragma once
// The key of one app seller (a TMOBILE row): what a write of the sellers form and of its pickers
// is made for. A picker takes it when it is shown, so a later change of the form's selection
// never redirects its writes to another seller.
#include <string>

namespace qv::sellers {

struct ChaveVendedor {
  int codempresa = 1;
  std::string codven;
  bool operator==(const ChaveVendedor&) const = default;
};

}  // namespace qv::sellers
