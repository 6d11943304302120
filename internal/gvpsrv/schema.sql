-- Grevanor3D project sidecar (GVP): a GeoPackage 1.3 file with the program's gv_* tables.
-- schema_version: 19
--
-- Creating a GVP executes this whole text; the migration and the write API's policy are
-- read from it too, so it keeps a few rules that its parsers rely on:
--   ");" closes a CREATE TABLE and stands nowhere else inside one;
--   columns are separated by commas outside parentheses;
--   no literal holds two hyphens in a row;
--   every index is CREATE [UNIQUE] INDEX IF NOT EXISTS and holds no ";" before its end;
--   a column added to an existing table later needs a constant default, since ALTER TABLE
--   cannot fill an expression default such as the time stamps.
-- Policy markers stand on their own line before the CREATE TABLE they govern:
--   -- api: write                    the write API may change the table
--   -- api: blob <column>            the column travels in write batches as base64
--   -- api: cascade <fk> -> <parent> deleting a parent row deletes these rows
--   -- api: nulluj <fk> -> <parent>  deleting a parent row sets fk to NULL here
-- The gv_* tables declare no foreign keys: their links are soft and kept by the write API.

-- GeoPackage core tables.

CREATE TABLE gpkg_spatial_ref_sys (
  srs_name TEXT NOT NULL,
  srs_id INTEGER PRIMARY KEY,
  organization TEXT NOT NULL,
  organization_coordsys_id INTEGER NOT NULL,
  definition TEXT NOT NULL,
  description TEXT
);

CREATE TABLE gpkg_contents (
  table_name TEXT NOT NULL PRIMARY KEY,
  data_type TEXT NOT NULL,
  identifier TEXT UNIQUE,
  description TEXT DEFAULT '',
  last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  min_x DOUBLE,
  min_y DOUBLE,
  max_x DOUBLE,
  max_y DOUBLE,
  srs_id INTEGER,
  CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id)
);

CREATE TABLE gpkg_geometry_columns (
  table_name TEXT NOT NULL,
  column_name TEXT NOT NULL,
  geometry_type_name TEXT NOT NULL,
  srs_id INTEGER NOT NULL,
  z TINYINT NOT NULL,
  m TINYINT NOT NULL,
  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),
  CONSTRAINT uk_gc_table_name UNIQUE (table_name),
  CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
  CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id)
);

CREATE TABLE gpkg_tile_matrix_set (
  table_name TEXT NOT NULL PRIMARY KEY,
  srs_id INTEGER NOT NULL,
  min_x DOUBLE NOT NULL,
  min_y DOUBLE NOT NULL,
  max_x DOUBLE NOT NULL,
  max_y DOUBLE NOT NULL,
  CONSTRAINT fk_gtms_table_name FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
  CONSTRAINT fk_gtms_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id)
);

CREATE TABLE gpkg_tile_matrix (
  table_name TEXT NOT NULL,
  zoom_level INTEGER NOT NULL,
  matrix_width INTEGER NOT NULL,
  matrix_height INTEGER NOT NULL,
  tile_width INTEGER NOT NULL,
  tile_height INTEGER NOT NULL,
  pixel_x_size DOUBLE NOT NULL,
  pixel_y_size DOUBLE NOT NULL,
  CONSTRAINT pk_ttm PRIMARY KEY (table_name, zoom_level),
  CONSTRAINT fk_tmm_table_name FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name)
);

-- The two undefined systems are required by GeoPackage; 8353 is the one all our data uses
-- (full negative JTSK easting and northing, Bpv heights in Z).
INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, organization_coordsys_id, definition, description) VALUES
  ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', 'undefined cartesian coordinate reference system'),
  ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', 'undefined geographic coordinate reference system'),
  ('WGS 84', 4326, 'EPSG', 4326, 'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4326"]]', 'World Geodetic System 1984'),
  ('S-JTSK [JTSK03] / Krovak East North', 8353, 'EPSG', 8353, 'PROJCS["S-JTSK [JTSK03] / Krovak East North",GEOGCS["S-JTSK [JTSK03]",DATUM["System_of_the_Unified_Trigonometrical_Cadastral_Network_JTSK03",SPHEROID["Bessel 1841",6377397.155,299.1528128,AUTHORITY["EPSG","7004"]],TOWGS84[485.021,169.465,483.839,-7.786342,-4.397554,-4.102655,0],AUTHORITY["EPSG","1201"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","8351"]],PROJECTION["Krovak"],PARAMETER["latitude_of_center",49.5],PARAMETER["longitude_of_center",24.8333333333333],PARAMETER["azimuth",30.2881397527778],PARAMETER["pseudo_standard_parallel_1",78.5],PARAMETER["scale_factor",0.9999],PARAMETER["false_easting",0],PARAMETER["false_northing",0],UNIT["metre",1,AUTHORITY["EPSG","9001"]],AXIS["Easting",EAST],AXIS["Northing",NORTH],AUTHORITY["EPSG","8353"]]', 'S-JTSK [JTSK03] Krovak East North — plné JTSK súradnice (záporné E/N), výška Bpv v Z');

-- Feature tables: geom is a GeoPackage binary with an ISO WKB body with Z, in srs 8353.

-- Surveyed detail points; the number and code stand in for a total station's field book.
-- api: write
CREATE TABLE gv_body (
  fid INTEGER PRIMARY KEY AUTOINCREMENT,
  geom POINT,
  cislo TEXT,
  kod TEXT,
  nazov TEXT,
  vrstva TEXT,
  styl_json TEXT,
  meta_json TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Notes: a point and a text.
-- api: write
CREATE TABLE gv_poznamky (
  fid INTEGER PRIMARY KEY AUTOINCREMENT,
  geom POINT,
  text TEXT NOT NULL,
  nazov TEXT,
  vrstva TEXT,
  styl_json TEXT,
  meta_json TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Lines; typ 'meranie_dlzka' and 'meranie_vyska' are measurements with hodnota in jednotka.
-- api: write
CREATE TABLE gv_linie (
  fid INTEGER PRIMARY KEY AUTOINCREMENT,
  geom LINESTRING,
  nazov TEXT,
  typ TEXT NOT NULL DEFAULT 'kresba',
  hodnota REAL,
  jednotka TEXT,
  vrstva TEXT,
  styl_json TEXT,
  meta_json TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Areas; typ 'meranie_plocha' is an area measurement.
-- api: write
CREATE TABLE gv_plochy (
  fid INTEGER PRIMARY KEY AUTOINCREMENT,
  geom POLYGON,
  nazov TEXT,
  typ TEXT NOT NULL DEFAULT 'kresba',
  hodnota REAL,
  jednotka TEXT,
  vrstva TEXT,
  styl_json TEXT,
  meta_json TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- z: 2 = optional, 1 = mandatory.
INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id) VALUES
  ('gv_body', 'features', 'gv_body', 'GVP: body', 8353),
  ('gv_poznamky', 'features', 'gv_poznamky', 'GVP: poznámky (bod + text)', 8353),
  ('gv_linie', 'features', 'gv_linie', 'GVP: línie a dĺžkové/výškové merania', 8353),
  ('gv_plochy', 'features', 'gv_plochy', 'GVP: plochy a plošné merania', 8353);

INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z, m) VALUES
  ('gv_body', 'geom', 'POINT', 8353, 2, 0),
  ('gv_poznamky', 'geom', 'POINT', 8353, 2, 0),
  ('gv_linie', 'geom', 'LINESTRING', 8353, 2, 0),
  ('gv_plochy', 'geom', 'POLYGON', 8353, 2, 0);

-- File metadata, one row per key; the migration keeps schema_version current.
CREATE TABLE gv_meta (
  kluc TEXT PRIMARY KEY,
  hodnota TEXT NOT NULL
);

-- Viewer configuration per project, each value a JSON text.
CREATE TABLE gv_config (
  kluc TEXT PRIMARY KEY,
  hodnota TEXT NOT NULL,
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Named views; stav is the viewer's serialised view state (v1&...). A view may belong to an
-- object through objekt_tabulka and objekt_fid, or to the whole project when they are NULL.
-- api: write
CREATE TABLE gv_pohlady (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nazov TEXT NOT NULL,
  stav TEXT NOT NULL,
  objekt_tabulka TEXT,
  objekt_fid INTEGER,
  poradie INTEGER,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Attachments of objects: photos of notes, template assets, document images.
-- api: write
-- api: blob data
CREATE TABLE gv_prilohy (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  objekt_tabulka TEXT NOT NULL,
  objekt_fid INTEGER NOT NULL,
  nazov TEXT,
  mime TEXT NOT NULL,
  data BLOB NOT NULL,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Style per user layer, keyed by the name entities carry in vrstva.
-- api: write
CREATE TABLE gv_vrstvy (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nazov TEXT NOT NULL UNIQUE,
  styl_json TEXT,
  poradie INTEGER,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Partial: any number of points may be without a number.
CREATE UNIQUE INDEX IF NOT EXISTS idx_gv_body_cislo ON gv_body(cislo) WHERE cislo IS NOT NULL;

-- A georeferenced raster (cut or floor plan) in tiles. A..F are the world file terms:
-- x = A*column + B*row + C, y = D*column + E*row + F, (C, F) the centre of the top-left
-- pixel. cx..dir are an unchangeable copy of the recipe; hlbka_krok is metres per depth
-- unit (NULL = no depth channel); gpkg = 1 when the render has a GeoPackage tile layer.
-- api: write
-- api: nulluj pohlad_id -> gv_pohlady
-- api: nulluj rez_id -> gv_rezy
CREATE TABLE gv_rendre (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nazov TEXT,
  typ TEXT,
  pohlad_id INTEGER,
  mm_px REAL,
  w INTEGER,
  h INTEGER,
  dlazdica INTEGER,
  A REAL,
  B REAL,
  C REAL,
  D REAL,
  E REAL,
  F REAL,
  srs TEXT,
  mime TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  dlazdic_n INTEGER,
  cx REAL,
  cy REAL,
  cz REAL,
  sx REAL,
  sy REAL,
  sz REAL,
  rot REAL,
  dir TEXT,
  sklon REAL NOT NULL DEFAULT 0,
  vrstvy_json TEXT,
  efekty_json TEXT,
  zadne_cierne INTEGER,
  hlbka_krok REAL,
  rez_id INTEGER,
  gpkg INTEGER
);

-- Level-0 tiles of a render, images in the render's mime type.
-- api: write
-- api: blob data
-- api: cascade render_id -> gv_rendre
CREATE TABLE gv_rendre_dlazdice (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  render_id INTEGER NOT NULL,
  x INTEGER NOT NULL,
  y INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE (render_id, x, y)
);

-- Level-of-detail pyramid from level 1 up: each tile is 2 x 2 tiles of the level below.
-- api: write
-- api: blob data
-- api: cascade render_id -> gv_rendre
CREATE TABLE gv_rendre_lod (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  render_id INTEGER NOT NULL,
  uroven INTEGER NOT NULL,
  x INTEGER NOT NULL,
  y INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE (render_id, uroven, x, y)
);

-- Depth channel: unsigned 16-bit little-endian values in raw deflate, level 0 only;
-- 65535 means no data.
-- api: write
-- api: blob data
-- api: cascade render_id -> gv_rendre
CREATE TABLE gv_rendre_hlbka (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  render_id INTEGER NOT NULL,
  uroven INTEGER NOT NULL,
  x INTEGER NOT NULL,
  y INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE (render_id, uroven, x, y)
);

-- A cut; each row is a complete render job. Centre and sizes are JTSK [Y, X, H] and metres.
-- api: write
CREATE TABLE gv_rezy (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nazov TEXT,
  ucel TEXT,
  stav TEXT,
  cx REAL NOT NULL,
  cy REAL NOT NULL,
  cz REAL NOT NULL,
  sx REAL NOT NULL,
  sy REAL NOT NULL,
  sz REAL NOT NULL,
  rot REAL,
  dir TEXT,
  sklon REAL NOT NULL DEFAULT 0,
  mode TEXT,
  mm_px REAL,
  zadne_cierne INTEGER,
  zdroje_json TEXT,
  efekty_json TEXT,
  segmenty_json TEXT,
  plny_rozsah INTEGER,
  rendrovane_json TEXT,
  skupina TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Floor height per storey, independent of renders.
-- api: write
-- api: nulluj render_id -> gv_rendre
CREATE TABLE gv_podlazia (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  podlazie TEXT NOT NULL,
  zdroj TEXT,
  render_id INTEGER,
  vyska REAL,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  UNIQUE (podlazie)
);

-- The project's point codes.
-- api: write
CREATE TABLE gv_kody (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kod TEXT NOT NULL UNIQUE,
  popis TEXT,
  vrstva TEXT,
  styl_json TEXT,
  poradie INTEGER,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Rectification planes for single-image photo plans, in a local east-north-up frame;
-- the vertical axis of the frame is n x u.
-- api: write
CREATE TABLE gv_roviny (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nazov TEXT,
  rezim TEXT NOT NULL,
  ox REAL NOT NULL,
  oy REAL NOT NULL,
  oz REAL NOT NULL,
  nx REAL NOT NULL,
  ny REAL NOT NULL,
  nz REAL NOT NULL,
  ux REAL NOT NULL,
  uy REAL NOT NULL,
  uz REAL NOT NULL,
  sirka REAL,
  vyska REAL,
  foto_vrstva TEXT,
  foto_id TEXT,
  odklon_deg REAL,
  mm_px REAL,
  accuracy INTEGER,
  params_json TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Drawing sheet recipes; a sheet is x_a4 x 210 mm by y_a4 x 297 mm at 1:mierka.
-- api: write
CREATE TABLE gv_vykresy (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nazov TEXT NOT NULL,
  cislo TEXT,
  x_a4 INTEGER NOT NULL,
  y_a4 INTEGER NOT NULL,
  mierka REAL NOT NULL,
  def_json TEXT NOT NULL,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Annotations of renders: dimensions, level marks, numbered points, texts. The geometry
-- is a point or a line by typ, none for 'rez'.
-- api: write
-- api: nulluj render_id -> gv_rendre
-- api: nulluj body_fid -> gv_body
-- api: nulluj rez_id -> gv_rezy
CREATE TABLE gv_anotacie (
  fid INTEGER PRIMARY KEY AUTOINCREMENT,
  geom GEOMETRY,
  render_id INTEGER,
  rez_id INTEGER,
  typ TEXT NOT NULL,
  text TEXT,
  hodnota REAL,
  jednotka TEXT,
  body_fid INTEGER,
  vrstva TEXT,
  params_json TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

CREATE INDEX IF NOT EXISTS idx_gv_anotacie_render ON gv_anotacie(render_id);
CREATE INDEX IF NOT EXISTS idx_gv_anotacie_rez ON gv_anotacie(rez_id);

-- Points and lines mixed, hence GEOMETRY.
INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id) VALUES
  ('gv_anotacie', 'features', 'gv_anotacie', 'GVP: anotácie rendrov (kóty, plaváky, body, popisy)', 8353);
INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z, m) VALUES
  ('gv_anotacie', 'geom', 'GEOMETRY', 8353, 1, 0);

-- Extracted elements: kind, position and parameters, not derived drawings. povod:
-- 'rucne' drawn by a person, 'automat' from a detector, 'overene' confirmed by a person.
-- api: write
CREATE TABLE gv_prvky (
  fid INTEGER PRIMARY KEY AUTOINCREMENT,
  geom GEOMETRY,
  typ TEXT NOT NULL,
  povod TEXT NOT NULL DEFAULT 'rucne',
  cislo TEXT,
  nazov TEXT,
  vrstva TEXT,
  params_json TEXT,
  styl_json TEXT,
  meta_json TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

CREATE INDEX IF NOT EXISTS idx_gv_prvky_typ ON gv_prvky(typ);
CREATE INDEX IF NOT EXISTS idx_gv_prvky_povod ON gv_prvky(typ, povod);

-- A tree is a point, a beam its axis line: GEOMETRY.
INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id) VALUES
  ('gv_prvky', 'features', 'gv_prvky', 'GVP: extrahované prvky (strom: stred kmeňa + polomer, trám: os + profil)', 8353);
INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z, m) VALUES
  ('gv_prvky', 'geom', 'GEOMETRY', 8353, 2, 0);

-- Trees as attribute columns: trunk centre with Z at the foot, radius at the measuring height.
-- api: write
CREATE TABLE gv_stromy (
  fid INTEGER PRIMARY KEY AUTOINCREMENT,
  geom POINT,
  cislo TEXT,
  nazov TEXT,
  vrstva TEXT,
  povod TEXT NOT NULL DEFAULT 'rucne',
  polomer REAL,
  vyska_merania REAL,
  vyska REAL,
  styl_json TEXT,
  meta_json TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

CREATE INDEX IF NOT EXISTS idx_gv_stromy_povod ON gv_stromy(povod);

INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id) VALUES
  ('gv_stromy', 'features', 'gv_stromy', 'GVP: stromy (stred kmeňa, polomer, výška)', 8353);
INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name, srs_id, z, m) VALUES
  ('gv_stromy', 'geom', 'POINT', 8353, 1, 0);

-- The IFC model of the roof structure; the viewer makes at most one.
-- api: write
CREATE TABLE gv_ifc_model (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nazov TEXT NOT NULL,
  schema_ifc TEXT NOT NULL,
  projekt_guid TEXT NOT NULL,
  hlavicka_json TEXT,
  vazby_json TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- One IFC object per row with its auxiliary entities as an ISO 10303-21 fragment. Entity
-- numbers are local (#1..#n); another object is referenced as @'GlobalId' or @'GlobalId'#n,
-- and assembling the file renumbers them. vzor NULL marks a foreign, read-only object.
-- api: write
-- api: cascade model_id -> gv_ifc_model
CREATE TABLE gv_ifc_objekty (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  model_id INTEGER NOT NULL,
  guid TEXT NOT NULL,
  trieda TEXT NOT NULL,
  poradie INTEGER NOT NULL,
  vzor TEXT,
  nazov TEXT,
  vrstva TEXT,
  fragment TEXT NOT NULL,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_gv_ifc_objekty_guid ON gv_ifc_objekty(model_id, guid);
CREATE INDEX IF NOT EXISTS idx_gv_ifc_objekty_trieda ON gv_ifc_objekty(model_id, trieda);

-- Saved clip boxes, geometry only.
-- api: write
CREATE TABLE gv_orezy (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  nazov TEXT NOT NULL,
  cx REAL NOT NULL,
  cy REAL NOT NULL,
  cz REAL NOT NULL,
  sx REAL NOT NULL,
  sy REAL NOT NULL,
  sz REAL NOT NULL,
  rot REAL NOT NULL DEFAULT 0,
  poradie INTEGER,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

-- Document templates, one row per template version. Their non-text files are gv_prilohy
-- rows with objekt_tabulka 'gv_sablony' and nazov the path inside the template.
-- api: write
CREATE TABLE gv_sablony (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  meno TEXT NOT NULL,
  verzia TEXT NOT NULL,
  subory_json TEXT NOT NULL,
  schema_json TEXT,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_gv_sablony_meno ON gv_sablony(meno, verzia);

-- Documents in their current state; verzia 0 is the version delivered with the job.
-- api: write
-- api: nulluj sablona_id -> gv_sablony
CREATE TABLE gv_dokumenty (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  kluc TEXT NOT NULL,
  druh TEXT NOT NULL,
  nazov TEXT NOT NULL,
  md TEXT NOT NULL DEFAULT '',
  frontmatter TEXT,
  sablona_id INTEGER,
  nastavenia TEXT,
  verzia INTEGER NOT NULL DEFAULT 0,
  poradie INTEGER,
  created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);

CREATE UNIQUE INDEX IF NOT EXISTS idx_gv_dokumenty_kluc ON gv_dokumenty(kluc);
CREATE INDEX IF NOT EXISTS idx_gv_dokumenty_druh ON gv_dokumenty(druh);

-- Document history, each row a full snapshot; odtlacok of version 0 is the SHA-256 of the
-- document as delivered.
-- api: write
-- api: cascade dokument_id -> gv_dokumenty
CREATE TABLE gv_dokument_verzie (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  dokument_id INTEGER NOT NULL,
  verzia INTEGER NOT NULL,
  md TEXT NOT NULL,
  frontmatter TEXT,
  nastavenia TEXT,
  odtlacok TEXT,
  kto TEXT,
  kedy TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  poznamka TEXT,
  UNIQUE (dokument_id, verzia)
);
