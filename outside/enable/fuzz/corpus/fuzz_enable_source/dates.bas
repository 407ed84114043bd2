d = #1/15/2024 10:30 PM#
Print d + 1; Year(d); Weekday(d); DateSerial(2024, 13, 40); CDate("2/3/2001"); IsDate("x")
t$ = "a"
t$ = t$ & t$ & Date$
Print TimeSerial(1, 2, 3) - #12:00:00 AM#
