#pragma once
// The desktop's fixture with the prints and the charts of this build put in, and helpers that
// write orders, items and sellers' sales.
#include <string>

#include "platform/db/Value.h"
#include "tests/desktop/DesktopFixture.h"

namespace qv::testes {

struct Pedido {
  int64_t idmov = 0;
  std::string codven = "1";
  std::string data = "2024-03-15";
  double latitude = -15.6;
  std::string numero;  // NUMEROMOV; "N" + IDMOV when empty
  std::string liquido = "0";  // VALORLIQUIDO as SQL literal
  std::string codtmv = "2.1.01";
  std::string status = "A";
  int idmovmobile = 1;
  int filial = 1;
};

class MonitoringTest : public DesktopTest {
 protected:
  void SetUp() override;
  void InserePedido(const Pedido& p);
  // Item NSEQ of an order: product "P" + NSEQ, the given quantity, unit price and flex.
  void InsereItem(int64_t idmov, int nseq, const std::string& quantidade, const std::string& preco,
                  const std::string& total, const std::string& flex = "0", const std::string& custo = "0");
  void PoeLogo(const std::string& bytes, int filial = 1);
};

}  // namespace qv::testes
