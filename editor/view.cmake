set(VELTRA_EDITOR_VIEW_SOURCES
    editor/VeltraView.h)
