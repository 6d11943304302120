# cmake -DAPLIKACIA=<gvc> -DCISLO=<a.b.c> -DVYSTUP=<vydania.json> -P zoznam_vydani.cmake
# Writes the demo release list: one release, the demo viewer beside the list, dated now.
get_filename_component(meno "${APLIKACIA}" NAME)
file(SHA256 "${APLIKACIA}" sha)
file(SIZE "${APLIKACIA}" velkost)
string(TIMESTAMP cas "%Y-%m-%dT%H:%M:%SZ" UTC)
file(WRITE "${VYSTUP}" "{
  \"format\": 1,
  \"cas\": \"${cas}\",
  \"vydania\": [
    {
      \"edicia\": \"viewer\",
      \"nazov\": \"Grevanor3D Viewer\",
      \"subor\": \"${meno}\",
      \"popis\": \"Ukážkový prehliadač zákaziek: súbory zákazky, info a náhľady.\",
      \"cislo\": \"${CISLO}\",
      \"meno\": \"${meno}\",
      \"url\": \"${meno}\",
      \"velkost\": ${velkost},
      \"sha256\": \"${sha}\"
    }
  ],
  \"prirucka\": \"\"
}
")
