#pragma once
// The movement (TMOV) and movement item (TMOVITENS) records of an imported order, and their
// writers. A new record holds zeros and empty texts everywhere.
#include <cstdint>
#include <string>

#include "platform/db/Database.h"
#include "sync/ImportaComum.h"

namespace qv::sync {

using qv::db::Currency;
using qv::db::Date;
using qv::db::Timestamp;

struct TMovimento {
  int32_t CodEmpresa = 0;
  int32_t CodFilial = 0;
  int32_t IDMov = 0;
  int32_t IDMovMobile = 0;
  std::string CodMov;
  std::string CodLoc;
  std::string CodCFO;
  std::string NumeroMov;
  std::string Serie;
  std::string Tipo;
  std::string Status;
  Date DataEmissao;
  Date DataSaida;
  Date DataMov;
  Date DataAlt;
  Timestamp HoraEmissao;
  std::string CodVen;
  std::string CodUsuario;
  std::string CODCPG;
  std::string ViaTransp;
  std::string CentroCusto;
  std::string CodNat;
  std::string StatusPed;
  std::string PedidoBloq;
  std::string NomeConsumidor;
  std::string Emitente;
  std::string IndicadorIE;
  double PesoLiq = 0;
  double PesoBruto = 0;
  Currency TotalProdSemPromo;
  Currency TotalServSemPromo;
  Currency ValorSemPromocao;
  Currency ValorLiq;
  Currency ValorBruto;
  Currency ValorOutros;
  double PercentualDesc = 0;
  Currency ValorDesc;
  double PercentualDesp = 0;
  Currency ValorDesp;
  Currency TotalProd;
  Currency TotalServ;
  Currency TotalDescItens;
  Currency TotalAcresc;
  Currency TotalAcrescItens;
  std::string Observacao;
  int32_t Registrada = 0;
  std::string BloqMov;
  std::string CodPortador;
  int32_t NumParc = 0;
  std::string ModeloDoc;
  std::string seqarquivo;
  double latitude = 0;
  double longitude = 0;
  int32_t codtabpreco = 0;
  Currency ValorFrete;
  double PercentualFrete = 0;
  Currency ValorTotalFlex;
  int32_t ContaFlex = 0;
  int32_t ID_Prop = 0;
  Currency ValorSeguro;
  double PercentualSeguro = 0;
  Currency ValorExtra1;
  Currency ValorExtra2;
  Currency ValorExtra3;
  Currency ValorExtra4;
  double PercExtra1 = 0;
  double PercExtra2 = 0;
  double PercExtra3 = 0;
  double PercExtra4 = 0;
  std::string CodRepresentante;
  double ComissaoRepresentante = 0;
};

struct TMovItens {
  int32_t codempresa = 0;
  int32_t idmov = 0;
  int32_t nseq = 0;
  std::string codprd;
  double quantidade = 0;
  Currency custounitario;
  Currency valorunitario;
  Currency precounitario;
  Currency precotabela;
  int32_t precoselec = 0;
  Currency valordesc;
  Currency rateiodesc;
  double percentualdesc = 0;
  Currency valordesp;
  Currency rateiodesp;
  Currency rateiofrete;
  double percentualdesp = 0;
  Currency valortotal;
  std::string codgrd;
  std::string campolivre;
  double comprimento = 0;
  double largura = 0;
  double altura = 0;
  std::string nomeprodgeral;
  Timestamp dataemissao;
  std::string codund;
  double fatconvund = 0;
  std::string status;
  std::string flagefeitosaldo;
  int32_t idpromocao = 0;
  std::string precoeditado;
  std::string observacao;
  Currency valorconsumoflex;
  Currency rateioextra1;
  Currency rateioextra2;
  Currency rateioextra3;
  Currency rateioextra4;
  Currency rateioseguro;
};

// Writes the movement with "UPDATE OR INSERT", so that an order imported again is rewritten in
// place when it still matches (company, branch, customer, type, seller, app id, net value and
// status); a movement whose key was just drawn is simply inserted. Throws the database's error.
void IncluirMovimento(qv::db::Transaction& tx, const TMovimento& aMov, Gravacao modo = Gravacao::AtualizaOuInclui);

// Writes one item, matched on its key (company, movement, sequence, product). Throws the
// database's error.
void IncluirItens(qv::db::Transaction& tx, const TMovItens& aItens, Gravacao modo = Gravacao::AtualizaOuInclui);

}  // namespace qv::sync
