target_sources(kqcore PRIVATE
  link/FlowReport.cpp
  link/FlowReport.h
  link/Frame.cpp
  link/Frame.h
  link/CXmit.cpp
  link/CXmit.h
  link/PortList.cpp
  link/PortList.h
  link/PortReport.cpp
  link/PortScan.cpp
  link/PortReport.h
  link/TraceFile.cpp
  link/TraceFile.h
)
