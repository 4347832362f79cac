# pelk_add_version_record(<target> DESCRIPTION <text> [COMMENTS <text>])
# Placeholder until the version record lands.
function(pelk_add_version_record target)
endfunction()
