# Mends the LV2 metadata that the framework's manifest helper writes, so that it validates
# against the LV2 schemas (sord_validate) as the plug-ins Debian ships do. Run after the helper:
#   cmake -DBUNDLE=<folder of Ruvo.lv2> -DURI=<plug-in URI> -P cmake/Lv2Metadata.cmake
# Each mend names the exact text it expects, so a different framework fails the build here
# rather than shipping metadata that nobody checked. Running it twice changes nothing.

function(ruvo_mend file expected replacement already)
    file(READ "${file}" text)
    string(FIND "${text}" "${already}" done)
    if(NOT done EQUAL -1)
        return()
    endif()
    string(FIND "${text}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${file}: the text to mend is not there:\n${expected}")
    endif()
    string(REPLACE "${expected}" "${replacement}" text "${text}")
    file(WRITE "${file}" "${text}")
endfunction()

if(NOT BUNDLE OR NOT URI)
    message(FATAL_ERROR "BUNDLE and URI are required")
endif()

# doap:maintainer and doap:release describe a doap:Project, which lv2:Plugin is not by itself.
ruvo_mend("${BUNDLE}/dsp.ttl"
    "<${URI}>\n\tui:ui <${URI}:UI> ;\n\ta lv2:InstrumentPlugin ;\n"
    "<${URI}>\n\tui:ui <${URI}:UI> ;\n\ta lv2:InstrumentPlugin , doap:Project ;\n"
    "a lv2:InstrumentPlugin , doap:Project ;")

# ui:noUserResize is a feature, not extension data (and the editor is resizable anyway);
# opts:interface is extension data, not a feature. Both stay where they belong.
ruvo_mend("${BUNDLE}/ui.ttl"
    "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n"
    "\t\topts:interface ,\n\t\tui:resize ;\n"
    "\t\topts:interface ,\n\t\tui:resize ;\n")
ruvo_mend("${BUNDLE}/ui.ttl"
    "\tlv2:optionalFeature\n\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;\n"
    "\tlv2:optionalFeature\n\t\tui:resize ,\n\t\topts:options ;\n"
    "\tlv2:optionalFeature\n\t\tui:resize ,\n\t\topts:options ;\n")

# The presets' state holds the program number under this key; it is a property of our own, so
# it is defined here.
ruvo_mend("${BUNDLE}/manifest.ttl"
    "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n<${URI}:Program>\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n\trdfs:comment \"The number of the program that a preset's state recalls.\" ;\n\trdfs:range xsd:int .\n"
    "<${URI}:Program>\n\ta rdf:Property ;")
