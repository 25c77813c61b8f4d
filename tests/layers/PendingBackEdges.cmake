# Back edges of the tree still being removed, as "<file> <included path>"
# pairs for CheckLayers.cmake; none are left. The check lets each through
# while it exists and fails when one is gone, so the list only shrinks; a
# new back edge is never added here.
set(layer_pending)
