// Filling of the process-wide neighbourhood tables of the label topology.
#ifndef SHAPE_OVQTOPOLOGYTABLES_H
#define SHAPE_OVQTOPOLOGYTABLES_H

// Writes gb_faces_of_cube, gb_next_kji and gb_prev_kji; always the same values.
void FillTopologyTables();

#endif
