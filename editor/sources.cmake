# The editor's sources, one list per area.
include(editor/widgets.cmake)
include(editor/view.cmake)
include(editor/panel.cmake)

set(VELTRA_EDITOR_SOURCES
    ${VELTRA_EDITOR_WIDGET_SOURCES}
    ${VELTRA_EDITOR_VIEW_SOURCES}
    ${VELTRA_EDITOR_PANEL_SOURCES})
