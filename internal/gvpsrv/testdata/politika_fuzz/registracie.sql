-- schema_version: 2
INSERT INTO gpkg_contents (table_name, data_type) VALUES ('t', 'features'), ('u', 'a (b)');
INSERT INTO gpkg_geometry_columns VALUES ('t', 'geom', 'POINT', 1, 2, 0);
