object DataModule1: TComponent
  object SrvConn1: TDruvServerCompConnectionZQ
    WaitCursor = -11
    Connected = False
    CommandLine.RFC_TRACE = True
  end
end
