[Before All]
prog1 "$FILE$"

[Before VirusScan]

[After All]

[Normal exit]
x

[Virus exit]

