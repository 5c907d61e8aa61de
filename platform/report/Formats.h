#pragma once
// Values as the prints show them, in pt-BR whatever the machine's locale: amounts "1.234,50",
// dates "dd/mm/yyyy" (or "dd.mm.yyyy"), the print time "dd/mm/yyyy hh:nn:ss".
#include <string>

#include "platform/db/Value.h"

namespace qv::report {

std::string Money(qv::db::Currency value);
// A database value read as an amount; NULL or text that is no number prints as 0,00.
std::string Money(const qv::db::Value& value);
// A date or timestamp column; NULL gives an empty text.
std::string DateBR(const qv::db::Value& value);
std::string DateDots(const qv::db::Value& value);
std::string PrintTime();

}  // namespace qv::report
