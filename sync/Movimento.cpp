/*
 * Turns the app's order header and its items into named-column rows and hands each row to
 * GravaLinha, together with the columns that identify an existing row and the write mode.
 * IncluirMovimento fills TMOV, and most of its entries carry a column name, a second shorter name
 * and the value. IncluirItens fills TMOVITENS with entries that name each column once. Neither
 * function opens or commits anything: both write through the caller's transaction.
 */
#include "sync/Movimento.h"

#include "sync/ImportaComum.h"

namespace qv::sync {

namespace {

// A local alias, so the later entries read as campo(column, value) for columns named only once.
constexpr auto campo = CampoNomeado;

// Optional references are NULL rather than zero.
Value positivoOuNulo(int32_t n) { return n > 0 ? Value(n) : Value(); }

}  // namespace

void IncluirMovimento(qv::db::Transaction& tx, const TMovimento& m, Gravacao modo) {
  // CODCCUSTO and CODNAT are bound to an empty Value{}, the same NULL that positivoOuNulo returns.
  // VALORRECEBIDO takes the gross value, ValorBruto. ID_PROP and CODTABPRECO pass through
  // positivoOuNulo, so an ID_Prop of 0 is stored as NULL and one of 12 as 12. CODRPR goes through
  // TextoOuNulo.
  const Campos campos{
      {"CODEMPRESA", "CODEMP", m.CodEmpresa},
      {"IDMOV", "IDMOV", m.IDMov},
      {"CODFILIAL", "CODFIL", m.CodFilial},
      {"CODLOC", "CODLOC", m.CodLoc},
      {"CODCFO", "CODCFO", m.CodCFO},
      {"SERIE", "SERIE", m.Serie},
      {"NUMEROMOV", "NUMEROMOV", m.NumeroMov},
      {"CODTMV", "CODTMV", m.CodMov},
      {"TIPO", "TIPO", m.Tipo},
      {"STATUS", "STATUS", m.Status},
      {"STATUSPEDIDO", "STATUSPED", m.StatusPed},
      {"CODVEN1", "CODVEN", m.CodVen},
      {"CODUSUARIO", "CODUSU", m.CodUsuario},
      {"CODCCUSTO", "CODCCUSTO", {}},
      {"NOMECONSUMIDOR", "NOMECONS", m.NomeConsumidor},
      {"VALORBRUTO", "VALORBRUTO", m.ValorBruto},
      {"VALORLIQUIDO", "VALORLIQ", m.ValorLiq},
      {"VALOROUTROS", "VALOROUTROS", m.ValorOutros},
      {"VALORDESC", "VALORDESC", m.ValorDesc},
      {"VALORDESP", "VALORDESP", m.ValorDesp},
      {"VALORDESCITENS", "VALORDESCITENS", m.TotalDescItens},
      {"PERCENTUALDESC", "PERCDESC", m.PercentualDesc},
      {"PERCENTUALDESP", "PERCDESP", m.PercentualDesp},
      {"VALORTOTALPRODUTO", "VALORTOTPROD", m.TotalProd},
      {"VALORTOTALSERVICO", "VALORTOTSERV", m.TotalServ},
      {"VALORSEMPROMOCAO", "VALORSEMPROMO", m.ValorSemPromocao},
      {"TOTPRODUTOSEMPROMOCAO", "TOTPRODSEMPROMO", m.TotalProdSemPromo},
      {"TOTSERVICOSEMPROMOCAO", "TOTSERVSEMPROMO", m.TotalServSemPromo},
      {"CODCPG", "CODCPG", m.CODCPG},
      {"OBSERVACAO", "OBS", m.Observacao},
      {"CODNAT", "CODNAT", {}},
      {"CODPORTADOR", "CODPORT", m.CodPortador},
      {"PEDIDOBLOQUEADO", "PEDBLOQ", m.PedidoBloq},
      {"REGISTRADA", "REGISTRADA", m.Registrada},
      {"BLOQMOV", "BLOQMOV", m.BloqMov},
      {"NUMPARCELAS", "NUMPARC", m.NumParc},
      {"EMITENTE", "EMITENTE", m.Emitente},
      {"MODELODOCUMENTO", "MODDOC", m.ModeloDoc},
      {"PESOBRUTO", "PESOBRUTO", m.PesoBruto},
      {"PESOLIQUIDO", "PESOLIQ", m.PesoLiq},
      {"DATAEMISSAO", "DATAEMISSAO", m.DataEmissao},
      {"DATASAIDA", "DATASAIDA", m.DataSaida},
      {"DATAMOVIMENTO", "DATAMOVIMENTO", m.DataMov},
      {"IDMOVMOBILE", "IDMOVMOBILE", m.IDMovMobile},
      campo("LATITUDE", m.latitude),
      campo("LONGITUDE", m.longitude),
      campo("VALORFRETE", m.ValorFrete),
      campo("PERCENTUALFRETE", m.PercentualFrete),
      campo("CONTAFLEX", m.ContaFlex),
      campo("VALORTOTALFLEX", m.ValorTotalFlex),
      campo("VALORSEGURO", m.ValorSeguro),
      campo("VALOREXTRA1", m.ValorExtra1),
      campo("VALOREXTRA2", m.ValorExtra2),
      campo("VALOREXTRA3", m.ValorExtra3),
      campo("VALOREXTRA4", m.ValorExtra4),
      campo("PERCENTUALEXTRA1", m.PercExtra1),
      campo("PERCENTUALEXTRA2", m.PercExtra2),
      campo("PERCENTUALEXTRA3", m.PercExtra3),
      campo("PERCENTUALEXTRA4", m.PercExtra4),
      campo("CODRPR", TextoOuNulo(m.CodRepresentante)),
      campo("COMISSAOREPRES", m.ComissaoRepresentante),
      campo("VALORRECEBIDO", m.ValorBruto),
      campo("PERCENTUALSEGURO", m.PercentualSeguro),
      campo("ID_PROP", positivoOuNulo(m.ID_Prop)),
      campo("CODTABPRECO", positivoOuNulo(m.codtabpreco))};
  // Each match column is named by its TMOV column, which is the first name of its entry above, for
  // example CODVEN1 rather than CODVEN. Net value and status are part of this key, so a re-sent
  // order that changed either of them no longer matches the stored row.
  GravaLinha(tx, "TMOV", campos, "CODEMPRESA, CODFILIAL, CODCFO, CODTMV, CODVEN1, IDMOVMOBILE, VALORLIQUIDO, STATUS",
             modo);
}

void IncluirItens(qv::db::Transaction& tx, const TMovItens& i, Gravacao modo) {
  // Several columns repeat one field. precounitario feeds precounitario, precobase and
  // precounitariooriginal, and valortotal feeds both valortotalitem and valorfinanceiro. expedicao
  // is always "N". The integer precoselec goes to precounitarioselec, and precoeditado goes to
  // precotabelaalterado.
  const Campos campos{campo("codempresa", i.codempresa),
                      campo("idmov", i.idmov),
                      campo("nseq", i.nseq),
                      campo("codprd", i.codprd),
                      campo("quantidade", i.quantidade),
                      campo("custounitario", i.custounitario),
                      campo("precounitario", i.precounitario),
                      campo("valordesc", i.valordesc),
                      campo("rateiodesc", i.rateiodesc),
                      campo("percentualdesc", i.percentualdesc),
                      campo("valordesp", i.valordesp),
                      campo("rateiodesp", i.rateiodesp),
                      campo("percentualdesp", i.percentualdesp),
                      campo("rateiofrete", i.rateiofrete),
                      campo("dataemissao", i.dataemissao),
                      campo("codund", i.codund),
                      campo("flagefeitosaldo", i.flagefeitosaldo),
                      campo("status", i.status),
                      campo("comprimento", i.comprimento),
                      campo("largura", i.largura),
                      campo("altura", i.altura),
                      campo("fatconvund", i.fatconvund),
                      campo("valortotalitem", i.valortotal),
                      campo("valorfinanceiro", i.valortotal),
                      campo("valorunitario", i.valorunitario),
                      campo("precobase", i.precounitario),
                      campo("precotabela", i.precotabela),
                      campo("precounitarioselec", i.precoselec),
                      campo("precounitariooriginal", i.precounitario),
                      campo("idpromocao", i.idpromocao),
                      campo("expedicao", "N"),
                      campo("precotabelaalterado", i.precoeditado),
                      campo("valorconsumoflex", i.valorconsumoflex),
                      campo("rateioextra1", i.rateioextra1),
                      campo("rateioextra2", i.rateioextra2),
                      campo("rateioextra3", i.rateioextra3),
                      campo("rateioextra4", i.rateioextra4),
                      campo("rateioseguro", i.rateioseguro),
                      campo("observacao", i.observacao)};
  // The product is part of the key. An item sent again with the same nseq but another codprd
  // therefore does not match the earlier row.
  GravaLinha(tx, "TMOVITENS", campos, "CODEMPRESA, IDMOV, NSEQ, CODPRD", modo);
}

}  // namespace qv::sync
