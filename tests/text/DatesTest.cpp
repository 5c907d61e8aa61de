/*
 * Checks Dates.h: one CivilDate in three date forms plus a date-time, and parsing of the
 * day/month/year and year-month-day forms, including rejection of impossible dates and wrong
 * shapes.
 */
#include "Dates.h"

#include <gtest/gtest.h>

using namespace qv::text;

TEST(Dates, FormatsTheThreeDateFormsAndTheLogTimestamp) {
  const CivilDate date{2023, 5, 1};
  EXPECT_EQ(FormatDateBR(date), "01/05/2023");
  EXPECT_EQ(FormatDateSQL(date), "01.05.2023");
  EXPECT_EQ(FormatDateISO(date), "2023-05-01");
  EXPECT_EQ(FormatDateTimeBR({date, 8, 4, 9}), "01/05/2023 08:04:09");
}

TEST(Dates, ParsesDayMonthYear) {
  EXPECT_EQ(TryParseDateBR("01/05/2023"), (CivilDate{2023, 5, 1}));
  EXPECT_EQ(TryParseDateBR("1/5/2023"), (CivilDate{2023, 5, 1}));
  // A time after the date is accepted, and 2024 is a leap year, unlike 2023 below.
  EXPECT_EQ(TryParseDateBR("29/02/2024 10:00:00"), (CivilDate{2024, 2, 29}));
  for (const char* bad : {"", "31/02/2023", "29/02/2023", "2023-05-01", "01/13/2023", "01/05/23", "01/05/2023x",
                          "00/05/2023", "01-05-2023"}) {
    EXPECT_FALSE(TryParseDateBR(bad).has_value()) << bad;
  }
}

TEST(Dates, ParsesYearMonthDay) {
  EXPECT_EQ(TryParseDateISO("2023-05-01"), (CivilDate{2023, 5, 1}));
  EXPECT_EQ(TryParseDateISO("2023-05-01T10:00:00"), (CivilDate{2023, 5, 1}));
  // Month and day need two digits here, so 2023-5-1 fails.
  for (const char* bad : {"", "01/05/2023", "2023-5-1", "2023-02-30", "2023-05-01x"}) {
    EXPECT_FALSE(TryParseDateISO(bad).has_value()) << bad;
  }
}
