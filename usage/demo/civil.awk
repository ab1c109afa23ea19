# Days since 1970-01-01 to month/day/year (proleptic Gregorian) in cm, cd, cy.
function civil(z,    era, doe, yoe, doy, mp) {
  z += 719468
  era = int(z / 146097); doe = z - era * 146097
  yoe = int((doe - int(doe / 1460) + int(doe / 36524) - int(doe / 146096)) / 365)
  doy = doe - (365 * yoe + int(yoe / 4) - int(yoe / 100))
  mp = int((5 * doy + 2) / 153)
  cd = doy - int((153 * mp + 2) / 5) + 1
  cm = mp < 10 ? mp + 3 : mp - 9
  cy = yoe + era * 400 + (cm <= 2 ? 1 : 0)
}
